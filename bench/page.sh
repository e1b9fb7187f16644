#!/usr/bin/env bash
# The page against the least a browser and the command line can do, on each
# 64-disk benchmark image (bench-ts, bench-cpm, bench-fat), in one run:
#
#   read    the browser's own read of the file (File.arrayBuffer), in the
#           same headless Chromium;
#   native  `d88x IMAGE -j -l`, natively (d88x: the page's automatic choice);
#   page    the file dropped on the page (build/web/, tool automatic) up to
#           every disk's rows in the page.
#
# The goals: page <= 1.5 x (read + native); the longest task of the page's
# thread while an image loads and while "Download all as .zip" makes its
# archive <= 200 ms; the page's files <= 1 MB in all. bench/run.sh calls it
# at its end, with D88_BENCH_BUILD and D88_BENCH_IMAGES; alone it makes what
# it needs in bench/work/ as run.sh does.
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
build=${D88_BENCH_BUILD:-$root/bench/work/build}
images=${D88_BENCH_IMAGES:-$root/bench/work/images}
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

if [ ! -f "$build/CMakeCache.txt" ]; then
  generator=()
  if command -v ninja >/dev/null; then generator=(-G Ninja); fi
  cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DD88_BUILD_TESTS=OFF \
    -DD88_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target d88x make_bench_images make_fat_bench_image >/dev/null
mkdir -p "$images"
if [ ! -f "$images/bench-ts.d88" ] || [ ! -f "$images/bench-cpm.d88" ]; then
  "$build/bench/make_bench_images" "$images"
fi
if [ ! -f "$images/bench-fat.d88" ]; then "$build/bench/make_fat_bench_image" "$images"; fi

# Median wall time of `d88x image -j -l`, in milliseconds.
native_ms() {
  local image=$1 times=()
  cat "$image" >/dev/null
  "$build/d88x/d88x" "$image" -j -l >/dev/null
  for ((i = 0; i < runs; ++i)); do
    local start end
    start=$(date +%s%N)
    "$build/d88x/d88x" "$image" -j -l >/dev/null
    end=$(date +%s%N)
    times+=("$(((end - start) / 1000))")
  done
  printf '%s\n' "${times[@]}" | sort -n |
    awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m / 1000 }'
}

bytes=$(cat build/web/index.html build/web/d88tools.js | wc -c)
echo
echo "Page: each image dropped on the page in headless Chromium (tool automatic), against the browser's own read"
echo "of the file and d88x -j -l natively (median of $runs runs, each in a fresh page; load average $(cut -d' ' -f1-3 /proc/loadavg))."
echo "page = drop to every disk's rows in the page; drawn = to every map drawn; zip = Download all to the archive made;"
echo "longest task = of the page's thread while loading (drop to drawn) and while zipping, median run [worst run]."
echo "of which = the page's own read of the file, the tools' run with its listing read, and the rows."
echo "| image     | files | read     | d88x -j -l | page     | page / (read + d88x) | of which: read, tools, rows | drawn    | zip      | longest task: loading | zipping         |"
echo "|-----------|-------|----------|------------|----------|----------------------|-----------------------------|----------|----------|-----------------------|-----------------|"
for name in ts cpm fat; do
  image=$images/bench-$name.d88
  native=$(native_ms "$image")
  node bench/page.mjs "$runs" "$image" | node -e '
    const r = JSON.parse(require("fs").readFileSync(0, "utf8"));
    const native = Number(process.argv[1]);
    const f = (v) => v.toFixed(0) + " ms";
    const ratio = r.listed / (r.read + native);
    const task = (median, worst) => `${f(median)} [${f(worst)}]`;
    console.log(`| ${process.argv[2].padEnd(9)} | ${String(r.files).padStart(5)} | ${f(r.read).padStart(8)} | ` +
      `${f(native).padStart(10)} | ${f(r.listed).padStart(8)} | ` +
      `${(ratio.toFixed(2) + (ratio <= 1.5 ? " (<= 1.5)" : " (> 1.5)")).padStart(20)} | ` +
      `${[r.pageRead, r.pageList, r.pageShow].map(f).join(", ").padStart(27)} | ${f(r.drawn).padStart(8)} | ` +
      `${f(r.zipped).padStart(8)} | ${task(r.loadTask, r.loadTaskWorst).padStart(21)} | ` +
      `${task(r.zipTask, r.zipTaskWorst).padStart(15)} |`);
  ' "$native" "bench-$name"
done
echo "The page's files (build/web/index.html, d88tools.js): $bytes bytes ($([ "$bytes" -le 1000000 ] && echo "within" || echo "over") the goal of 1 MB)."
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)."
