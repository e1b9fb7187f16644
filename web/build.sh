#!/usr/bin/env bash
# Builds the page into build/web/: index.html (its style inside) and
# d88tools.js (the page's modules, fflate and the tools' WebAssembly module,
# the .wasm inside it), so that it runs from any static host and from a
# folder opened in the browser (file://), offline.
#
#   web/build.sh
#
# Needs Debian's emscripten and the npm packages of web/package-lock.json
# (npm ci in web/).
set -euo pipefail
cd "$(dirname "$0")/.."
# Debian's emscripten runs its JavaScript tools with the machine's node, which
# finds Debian's node modules only there.
export NODE_PATH=/usr/share/nodejs

if [ ! -x web/node_modules/.bin/esbuild ]; then
  echo "web/build.sh: run 'npm ci' in web/ first" >&2
  exit 1
fi
cmake --preset wasm >/dev/null
cmake --build --preset wasm

out=build/web
rm -rf "$out"
mkdir -p "$out"
esbuild() {
  web/node_modules/.bin/esbuild --bundle --format=iife --minify --target=es2020 \
    --legal-comments=none --log-level=warning "$@"
}
# The zip worker's script goes inside the page's, as text: a page opened
# from a folder may start a worker from a Blob, not from a file beside it.
esbuild web/src/zip_worker.js --outfile=build/wasm/web/zip_worker.js
node -e '
const fs = require("fs");
const [from, to] = process.argv.slice(1);
fs.writeFileSync(to, "export default " + JSON.stringify(fs.readFileSync(from, "utf8")) + ";\n");
' build/wasm/web/zip_worker.js build/wasm/web/zip_worker_source.js
# The version the page shows: the project's.
version=$(sed -n 's/^project(d88tools VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
esbuild web/src/main.js --define:D88_VERSION="\"$version\"" --outfile="$out/d88tools.js"
# The style goes inside the page: one request for it all.
node -e '
const fs = require("fs");
const [page, style, target] = process.argv.slice(1);
const html = fs.readFileSync(page, "utf8");
const css = fs.readFileSync(style, "utf8").replace(/\s*\n\s*/g, "\n");
fs.writeFileSync(target, html.replace("/*STYLE*/", () => css));
' web/src/index.html web/src/style.css "$out/index.html"
ls -l "$out"
