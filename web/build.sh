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
web/node_modules/.bin/esbuild web/src/main.js --bundle --format=iife --minify --target=es2020 \
  --legal-comments=none --log-level=warning --outfile="$out/d88tools.js"
# The style goes inside the page: one request for it all.
node -e '
const fs = require("fs");
const [page, style, target] = process.argv.slice(1);
const html = fs.readFileSync(page, "utf8");
const css = fs.readFileSync(style, "utf8").replace(/\s*\n\s*/g, "\n");
fs.writeFileSync(target, html.replace("/*STYLE*/", () => css));
' web/src/index.html web/src/style.css "$out/index.html"
ls -l "$out"
