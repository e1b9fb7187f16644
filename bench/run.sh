#!/usr/bin/env bash
# Extraction benchmark. Builds a Release build of the tools and of the
# benchmark's helpers, generates six images with the project's image builder
# (for each tool: the bench image of 64 disks full of files of varied sizes, a
# tiny-files image and a big-files image), and measures on each, in one
# interleaved run:
#
#   tool      the tool extracting the image into a fresh folder
#   -d        the same with -d (every file into one folder)
#   pipe      the image through a pipe: cat IMAGE | tool /dev/stdin
#   floor     bench/floor.cpp: the same folders and files created from memory
#             (one mkdir a folder; one exclusive create, one write, one close
#             a file), timed inside the program after it loaded them
#   cat       cat IMAGE >/dev/null: reading the image, and a process's start
#   cp -r     copying the tool's extracted tree into a fresh folder
#   tar -x    extracting a tar of that tree into a fresh folder
#   cpmcp     (CP/M images, where cpmtools is installed) cpmcp copying every
#             file of each of the 64 disks, cut out as raw images beforehand
#
# Each repetition runs every command of every image once, in an order rotated
# from one repetition to the next, so that a change of the machine's load hits
# all of them alike; each command starts in a fresh, empty folder after a sync,
# with the image in the page cache. Ratios are the medians of the ratios
# within each repetition; times are medians.
#
# No output is deleted while the clock runs: on ext4 without a journal,
# creating a file walks every inode freed in the last 30 seconds in its
# group, so a run right after deleting thousands of files takes up to 50
# times as long. Every command writes into a folder of its own, the earlier
# run's outputs are deleted first thing and the timing waits until they are
# 35 seconds old. Deleting is slow there too (with the discard option each
# freed extent is discarded before unlink returns: minutes for the few
# hundred thousand files of a run), so at the end the outputs are deleted in
# the background, by an rm that outlives the script.
#
#   bench/run.sh            # 5 repetitions after one warm-up
#   RUNS=3 bench/run.sh
#
# Everything it makes goes to bench/work/ (ignored by git). At the end it runs
# bench/hostile.sh and bench/page.sh when they are there (with D88_BENCH_BUILD
# and D88_BENCH_IMAGES in their environment).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-5}
work=$root/bench/work
build=$work/build
images=$work/images
out=$work/out

# What an earlier run left (also what its background rm has not deleted
# yet); see above for why the clock waits after this.
echo "Deleting what an earlier run left ..."
rm -rf "$out" "$work"/out-old-* "$work/ref" "$work/raw"
sync
deleted=$(date +%s)

generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
echo "Building (Release) in bench/work/build ..."
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DD88_BUILD_TESTS=OFF \
  -DD88_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target d88ts d88cpm make_bench_images make_extra_bench_images floor \
  timed_run cut_raw_disks >/dev/null
timer=$build/bench/timed_run

mkdir -p "$images"
"$build/bench/make_bench_images" "$images"
"$build/bench/make_extra_bench_images" "$images"

# The rows: tool and image.
rows=(ts:bench-ts ts:tiny-ts ts:big-ts cpm:bench-cpm cpm:tiny-cpm cpm:big-cpm)

# cpmcp reads its diskdefs from the current folder: the CP/M disks' format,
# 132 track indexes so that every block number fits in one byte.
havecpm=0
if command -v cpmcp >/dev/null; then
  havecpm=1
  mkdir -p "$work/cpmtools"
  printf '%s\n' 'diskdef d88cpm' '  seclen 256' '  tracks 132' '  sectrk 16' '  blocksize 2048' \
    '  maxdir 128' '  skew 0' '  boottrk 4' '  os 2.2' 'end' >"$work/cpmtools/diskdefs"
fi

# Each row's reference tree (the tool's own extraction: what floor, cp -r and
# tar -x write), its tar, and for cpmcp the raw disks.
echo "Preparing the reference trees ..."
declare -A commands
for row in "${rows[@]}"; do
  kind=${row%%:*} name=${row#*:}
  image=$images/$name.d88
  ref=$work/ref/$name
  rm -rf "$ref"
  mkdir -p "$ref"
  cat "$image" >/dev/null
  read -r _ _ _ status < <("$timer" -C "$ref" "$build/d88$kind/d88$kind" "$image")
  if [ "$status" != 0 ]; then
    echo "d88$kind $name: exit status $status" >&2
    exit 1
  fi
  tar -cf "$work/ref/$name.tar" -C "$ref" .
  commands[$row]="tool -d pipe floor cat cp tar"
  if [ "$havecpm" = 1 ] && [ "$kind" = cpm ]; then
    rm -rf "$work/raw/$name"
    mkdir -p "$work/raw/$name"
    "$build/bench/cut_raw_disks" "$image" "$work/raw/$name" 132 16 256 >/dev/null
    commands[$row]+=" cpmcp"
  fi
done

# cpmcp into OUT/000, OUT/001, ... as d88cpm writes; users 0 and 1 hold the
# images' files.
cpmcp_all() {  # cpmcp_all RAW_FOLDER OUT
  local disk folder
  for disk in "$1"/*.img; do
    folder=$2/$(basename "$disk" .img)
    mkdir "$folder" || return 1
    cpmcp -f d88cpm "$disk" '0:*' '1:*' "$folder" || return 1
  done
}
export -f cpmcp_all

results=$work/results.txt
: >"$results"
# measure ROW COMMAND REPETITION: one timed run, appended to the results as
# "ROW COMMAND REPETITION WALL_US CPU_US PEAK_KIB".
measure() {
  local row=$1 command=$2 rep=$3
  local kind=${row%%:*} name=${row#*:}
  local tool=$build/d88$kind/d88$kind image=$images/$name.d88 ref=$work/ref/$name
  local dir=$out/$rep/$name/${command#-}
  mkdir -p "$dir"
  sync
  local wall cpu peak status
  case $command in
    tool) read -r wall cpu peak status < <("$timer" -C "$dir" -o "$work/listing.txt" "$tool" "$image") ;;
    -d) read -r wall cpu peak status < <("$timer" -C "$dir" -o "$work/listing.txt" "$tool" "$image" -d) ;;
    pipe)
      read -r wall cpu peak status < <("$timer" -C "$dir" -o "$work/listing.txt" -p "$image" "$tool" /dev/stdin)
      ;;
    floor)
      read -r _ _ peak status < <("$timer" -C "$dir" -o "$work/floor.txt" "$build/bench/floor" "$ref" "$image")
      read -r wall cpu <"$work/floor.txt"
      ;;
    cat) read -r wall cpu peak status < <("$timer" -o /dev/null cat "$image") ;;
    cp) read -r wall cpu peak status < <("$timer" -C "$dir" cp -r "$ref/." .) ;;
    tar) read -r wall cpu peak status < <("$timer" -C "$dir" tar -xf "$work/ref/$name.tar") ;;
    cpmcp)
      # shellcheck disable=SC2016 # expanded by the inner bash
      read -r wall cpu peak status < <("$timer" -C "$work/cpmtools" -o "$work/cpmcp.txt" \
        bash -c 'cpmcp_all "$0" "$1"' "$work/raw/$name" "$dir")
      ;;
  esac
  if [ "$status" != 0 ]; then
    echo "$name $command: exit status $status" >&2
    [ -s "$work/listing.txt" ] && tail -n 3 "$work/listing.txt" >&2
    exit 1
  fi
  # The warm-up checks that every way wrote the reference tree.
  if [ "$rep" = 0 ]; then
    case $command in
      tool | pipe | floor | cp | tar)
        if ! diff -r -q "$ref" "$dir" >/dev/null; then
          echo "$name $command: the files written differ from the reference tree" >&2
          exit 1
        fi
        ;;
    esac
  fi
  echo "$row $command $rep $wall $cpu $peak" >>"$results"
}

cpu=$(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | cut -d: -f2 | sed 's/^ //')
machine="$(nproc) cores ($cpu), $(uname -sr), output on $(stat -f -c %T "$work")"
echo "Machine: $machine"
loadBefore=$(cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo '?')
echo "Load before: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || uptime)"
# Room for every output: about the extracted bytes, in 4 KiB blocks, of
# each command that writes files, in every repetition.
need=$(for row in "${rows[@]}"; do
  read -r -a list <<<"${commands[$row]}"
  find "$work/ref/${row#*:}" -type f -printf '%s\n' |
    awk -v n="$((${#list[@]} - 1))" '{ s += int(($1 + 4095) / 4096) * 4 } END { print s * n }'
done | awk -v r="$((runs + 1))" '{ s += $1 } END { printf "%d", s * r / 1024 }')
free=$(df -Pk "$work" | awk 'NR == 2 { printf "%d", $4 / 1024 }')
echo "Outputs: about $need MiB on disk ($free MiB free)"
if [ "$need" -gt "$free" ]; then
  echo "Not enough room for the outputs: lower RUNS" >&2
  exit 1
fi
wait=$((deleted + 35 - $(date +%s)))
if [ "$wait" -gt 0 ]; then
  echo "Waiting $wait s for the deletions to age ..."
  sleep "$wait"
fi
start=$(date +%s)
# Repetition 0 is the warm-up: checked, not counted.
for ((rep = 0; rep <= runs; ++rep)); do
  echo "Repetition $rep of $runs$([ "$rep" = 0 ] && echo ' (warm-up)') ..."
  for row in "${rows[@]}"; do
    read -r -a list <<<"${commands[$row]}"
    n=${#list[@]}
    for ((k = 0; k < n; ++k)); do
      measure "$row" "${list[$(((k + rep) % n))]}" "$rep"
    done
  done
done
echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || uptime), $(($(date +%s) - start)) s"
loadAfter=$(cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo '?')

# Sizes of each row: image, files extracted, folders.
sizes=$work/sizes.txt
: >"$sizes"
for row in "${rows[@]}"; do
  name=${row#*:}
  ref=$work/ref/$name
  echo "$row $(stat -c %s "$images/$name.d88")" \
    "$(find "$ref" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')" \
    "$(find "$ref" -type f | wc -l) $(find "$ref" -mindepth 1 -type d | wc -l)" >>"$sizes"
done

echo
awk -v runs="$runs" '
  function median(list,    n, v, i, j, t) {
    n = split(list, v, " ")
    for (i = 2; i <= n; ++i) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; --j) v[j + 1] = v[j]; v[j + 1] = t }
    if (n == 0) return -1
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  function add(key, value) { all[key] = (key in all) ? all[key] " " value : value }
  function ms(us) { return us < 0 ? "-" : sprintf("%.1f", us / 1000) }
  function ratio(r) { return r < 0 ? "-" : sprintf("%.2f", r) }
  function mib(kib) { return kib < 0 ? "-" : sprintf("%.1f", kib / 1024) }
  FILENAME == ARGV[1] {
    image[$1] = $2; bytes[$1] = $3; files[$1] = $4; folders[$1] = $5; order[++rows] = $1; next
  }
  $3 > 0 {
    wall[$1, $2, $3] = $4; cpu[$1, $2, $3] = $5
    add($1 SUBSEP $2 SUBSEP "wall", $4); add($1 SUBSEP $2 SUBSEP "cpu", $5)
    if ($6 > peak[$1, $2]) peak[$1, $2] = $6
  }
  END {
    for (i = 1; i <= rows; ++i) {
      row = order[i]
      for (rep = 1; rep <= runs; ++rep) {
        t = wall[row, "tool", rep]
        add(row SUBSEP "floorcat", t / (wall[row, "floor", rep] + wall[row, "cat", rep]))
        add(row SUBSEP "floorcatcpu", cpu[row, "tool", rep] / (cpu[row, "floor", rep] + cpu[row, "cat", rep]))
        add(row SUBSEP "cp", t / wall[row, "cp", rep])
        add(row SUBSEP "tar", t / wall[row, "tar", rep])
        add(row SUBSEP "d", wall[row, "-d", rep] / t)
        add(row SUBSEP "pipe", wall[row, "pipe", rep] / t)
        if ((row, "cpmcp", rep) in wall) add(row SUBSEP "cpmcp", wall[row, "cpmcp", rep] / t)
      }
    }
    print "Each row: median of " runs " runs of each command (wall, ms; CPU is user + system, ms); MB = 10^6 bytes."
    print ""
    print "| Tool | Image | Extracted | Tool | Floor + `cat` | `cp -r` | `tar -x` | `-d` | Pipe | 64 x `cpmcp` |"
    print "|---|---|---|---|---|---|---|---|---|---|"
    for (i = 1; i <= rows; ++i) {
      row = order[i]; split(row, p, ":")
      tw = median(all[row, "tool", "wall"])
      fw = median(all[row, "floor", "wall"]); cw = median(all[row, "cat", "wall"])
      printf "| `d88%s` | %s, %.1f MB | %.1f MB, %d files, %d folders | %s ms, %.0f MB/s | %s + %s ms | %s ms | %s ms | %s ms | %s ms | %s |\n",
        p[1], p[2], image[row] / 1e6, bytes[row] / 1e6, files[row], folders[row], ms(tw), bytes[row] / tw,
        ms(fw), ms(cw), ms(median(all[row, "cp", "wall"])), ms(median(all[row, "tar", "wall"])),
        ms(median(all[row, "-d", "wall"])), ms(median(all[row, "pipe", "wall"])),
        ((row, "cpmcp", "wall") in all) ? ms(median(all[row, "cpmcp", "wall"])) " ms" : "-"
    }
    print ""
    print "| Tool | Image | Tool / (floor + `cat`) | CPU: tool / (floor + `cat`) | Tool / `cp -r` | Tool / `tar -x` | `-d` / disk folders | Pipe / file | `cpmcp` / tool |"
    print "|---|---|---|---|---|---|---|---|---|"
    for (i = 1; i <= rows; ++i) {
      row = order[i]; split(row, p, ":")
      printf "| `d88%s` | %s | %s | %s | %s | %s | %s | %s | %s |\n", p[1], p[2],
        ratio(median(all[row, "floorcat"])), ratio(median(all[row, "floorcatcpu"])),
        ratio(median(all[row, "cp"])), ratio(median(all[row, "tar"])),
        ratio(median(all[row, "d"])), ratio(median(all[row, "pipe"])),
        ((row, "cpmcp") in all) ? ratio(median(all[row, "cpmcp"])) : "-"
    }
    print ""
    print "| Tool | Image | Tool CPU | Floor + `cat` CPU | `cp -r` CPU | `tar -x` CPU | Peak memory: file / pipe / `-d` | `cp -r` peak |"
    print "|---|---|---|---|---|---|---|---|"
    for (i = 1; i <= rows; ++i) {
      row = order[i]; split(row, p, ":")
      printf "| `d88%s` | %s | %s ms | %s + %s ms | %s ms | %s ms | %s / %s / %s MiB | %s MiB |\n", p[1], p[2],
        ms(median(all[row, "tool", "cpu"])), ms(median(all[row, "floor", "cpu"])), ms(median(all[row, "cat", "cpu"])),
        ms(median(all[row, "cp", "cpu"])), ms(median(all[row, "tar", "cpu"])),
        mib(peak[row, "tool"]), mib(peak[row, "pipe"]), mib(peak[row, "-d"]), mib(peak[row, "cp"])
    }
    print ""
    print "Every run (wall, ms):"
    for (i = 1; i <= rows; ++i) {
      row = order[i]
      line = row ":"
      split("tool -d pipe floor cat cp tar cpmcp", names, " ")
      for (k = 1; k <= 8; ++k) {
        key = row SUBSEP names[k] SUBSEP "wall"
        if (!(key in all)) continue
        n = split(all[key], v, " "); s = ""
        for (j = 1; j <= n; ++j) s = s " " sprintf("%.1f", v[j] / 1000)
        line = line " " names[k] s ";"
      }
      print line
    }
  }' "$sizes" "$results"
echo
echo "Measured with bench/run.sh (RUNS=$runs) on $machine, at a load average of $loadBefore before and" \
  "$loadAfter after."

# The system calls of one run of each tool, counted from the opening of the
# image on (the program's loading is the same for every program).
if command -v strace >/dev/null; then
  echo
  echo "System calls of one run from the opening of the image on, per file and per disk folder (the floor: one mkdir"
  echo "a folder, an exclusive create, a write and a close a file, no write for an empty one; cat reads the image in"
  echo "pieces of 128 KiB):"
  echo
  echo "| Tool | Image | System calls (floor) | Per file (floor) | Creates, writes, closes | stat + mkdir per folder | Image reads, seeks | Bytes read / image |"
  echo "|---|---|---|---|---|---|---|---|"
  for row in "${rows[@]}"; do
    kind=${row%%:*} name=${row#*:}
    image=$images/$name.d88
    dir=$out/strace/$name
    mkdir -p "$dir"
    (cd "$dir" && strace -o "$work/strace.txt" "$build/d88$kind/d88$kind" "$image" >/dev/null)
    read -r _ size _ files folders < <(grep "^$row " "$sizes")
    empty=$(find "$work/ref/$name" -type f -empty | wc -l)
    awk -v image="$image" -v size="$size" -v files="$files" -v folders="$folders" -v empty="$empty" \
      -v kind="$kind" -v name="$name" '
      !started && index($0, "openat(AT_FDCWD, \"" image "\"") == 1 { started = 1; split($0, r, "= "); fd = r[2] }
      !started { next }
      { ++calls; call = substr($0, 1, index($0, "(") - 1); arg = substr($0, length(call) + 2) + 0 }
      (call == "read" || call == "pread64") && arg == fd { ++reads; split($0, r, "= "); bytes += r[2] }
      call == "lseek" && arg == fd { ++seeks }
      call == "openat" && $0 ~ /O_CREAT/ { ++creates }
      call == "write" && arg > 2 { ++writes }
      call == "close" { ++closes }
      call ~ /stat/ { ++stats }
      call == "mkdir" { ++mkdirs }
      END {
        floor = folders + 3 * files - empty
        printf "| `d88%s` | %s | %d (%d) | %.2f (%.2f) | %d, %d, %d | %.1f + %.1f | %d, %d | %.2f |\n", kind, name,
          calls, floor, calls / files, floor / files, creates, writes, closes, stats / folders, mkdirs / folders,
          reads, seeks, bytes / size
      }' "$work/strace.txt"
  done
fi

peaks=$(awk '$3 > 0 && ($2 == "tool" || $2 == "pipe" || $2 == "-d") && $6 > m { m = $6 } END { print m + 0 }' "$results")
if [ "$peaks" -ge $((8 * 1024)) ]; then
  echo
  echo "Peak memory of a tool: $((peaks / 1024)) MiB, above 8 MiB"
fi

export D88_BENCH_BUILD=$build D88_BENCH_IMAGES=$images
if [ -x "$root/bench/hostile.sh" ]; then "$root/bench/hostile.sh"; fi
if [ -x "$root/bench/page.sh" ]; then "$root/bench/page.sh"; fi
mv "$out" "$work/out-old-$$"
nohup rm -rf "$work/out-old-$$" >/dev/null 2>&1 &
echo
echo "The outputs are being deleted in the background (bench/work/out-old-$$)."
