#!/usr/bin/env bash
# The hostile image: how long each tool takes to list (-l) an image of about
# 2 MB whose every track, on the first of 64 disks, is one track whose sector
# headers never end a search, and whose other disks point back at it (the
# goal: well under a second; a reader that searched such a track to the end
# of the file for every sector took minutes; a disk reads only its own bytes,
# so the disks that point back have no track). bench/run.sh
# calls it at its end, with D88_BENCH_BUILD and D88_BENCH_IMAGES; alone it
# makes what it needs in bench/work/ as run.sh does.
#
#   bench/hostile.sh            # 7 runs of each
#   RUNS=15 bench/hostile.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-7}
build=${D88_BENCH_BUILD:-$root/bench/work/build}
images=${D88_BENCH_IMAGES:-$root/bench/work/images}

if [ ! -x "$build/bench/make_hostile_image" ] || [ ! -x "$build/d88ts/d88ts" ]; then
  generator=()
  if command -v ninja >/dev/null; then generator=(-G Ninja); fi
  cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DD88_BUILD_TESTS=OFF \
    -DD88_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target d88ts d88cpm make_hostile_image >/dev/null
mkdir -p "$images"
image=$images/hostile.d88
"$build/bench/make_hostile_image" "$image"

# Median wall time of `tool image -l`, in milliseconds; the runs' times in
# microseconds go to standard error.
median_ms() {
  local tool=$1 times=()
  cat "$image" >/dev/null
  for ((i = 0; i < runs; ++i)); do
    local start end
    start=$(date +%s%N)
    "$tool" "$image" -l >/dev/null 2>&1
    end=$(date +%s%N)
    times+=("$(((end - start) / 1000))")
  done
  echo "hostile $(basename "$tool") -l wall us: ${times[*]}" >&2
  printf '%s\n' "${times[@]}" | sort -n |
    awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m / 1000 }'
}

ts=$(median_ms "$build/d88ts/d88ts")
cpm=$(median_ms "$build/d88cpm/d88cpm")
echo
echo "Hostile image ($(stat -c %s "$image" | awk '{ printf "%.1f", $1 / 1e6 }') MB, one endless track under every" \
  "track of the first of 64 disks, the others pointing back at it), median wall of $runs runs with -l: d88ts $ts ms, d88cpm $cpm ms"
