#!/usr/bin/env bash
# The page against the command line: how long the page (build/web/) takes to
# list each 64-disk benchmark image in headless Chromium, against
# `TOOL IMAGE -j -l` natively (the goal: under 3 times). bench/run.sh calls it
# at its end; alone it makes what it needs in bench/work/ as run.sh does.
#
#   bench/page.sh            # 7 runs of each
#   RUNS=15 bench/page.sh
#
# Skipped, with the reason, where Chromium, the page or its npm packages are
# missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-7}
work=$root/bench/work
build=$work/build
chromium=${CHROMIUM:-/usr/bin/chromium}

skip() {
  echo "Page benchmark skipped: $1"
  exit 0
}
[ -x "$chromium" ] || skip "no Chromium at $chromium (Debian package chromium)"
command -v node >/dev/null || skip "no node"
[ -d web/node_modules/puppeteer-core ] || skip "no npm packages in web/ (npm ci in web/)"
if [ ! -f build/web/index.html ]; then
  command -v emcc >/dev/null || skip "no page in build/web/ and no emscripten to build it"
  web/build.sh >/dev/null
fi

if [ ! -x "$build/d88ts/d88ts" ] || [ ! -f "$work/images/bench-ts.d88" ]; then
  generator=()
  if command -v ninja >/dev/null; then generator=(-G Ninja); fi
  cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DD88_BUILD_TESTS=OFF \
    -DD88_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target d88ts d88cpm make_bench_images >/dev/null
  mkdir -p "$work/images"
  "$build/bench/make_bench_images" "$work/images"
fi

# Median wall time of `tool image -j -l`, in milliseconds.
native_ms() {
  local tool=$1 image=$2 times=()
  cat "$image" >/dev/null
  "$tool" "$image" -j -l >/dev/null
  for ((i = 0; i < runs; ++i)); do
    local start end
    start=$(date +%s%N)
    "$tool" "$image" -j -l >/dev/null
    end=$(date +%s%N)
    times+=("$(((end - start) / 1000))")
  done
  printf '%s\n' "${times[@]}" | sort -n |
    awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m / 1000 }'
}

echo
echo "Page: listing each image in headless Chromium against -j -l natively (median of $runs runs;"
echo "listed = the image given to the page up to every disk's rows in the page and laid out, as far as in view;"
echo "all drawn = up to every disk's map drawn too; read file, tools, show: the parts of listed)."
echo "| image   | files | native -j -l | page listed | page / native | read file | tools | show | all drawn |"
echo "|---------|-------|--------------|-------------|---------------|-----------|-------|------|-----------|"
for name in ts cpm; do
  image=$work/images/bench-$name.d88
  native=$(native_ms "$build/d88$name/d88$name" "$image")
  node bench/page.mjs "$runs" "$image" | node -e '
    const r = JSON.parse(require("fs").readFileSync(0, "utf8"));
    const native = Number(process.argv[1]);
    const f = (v) => v.toFixed(1) + " ms";
    console.log(`| ${process.argv[2].padEnd(7)} | ${String(r.files).padStart(5)} | ${f(native).padStart(12)} | ` +
      `${f(r.listed).padStart(11)} | ${(r.listed / native).toFixed(2).padStart(13)} | ${f(r.read).padStart(9)} | ` +
      `${f(r.list).padStart(5)} | ${f(r.show).padStart(4)} | ${f(r.rendered).padStart(9)} |`);
  ' "$native" "bench-$name"
done
