#!/usr/bin/env bash
# Extraction benchmark. Builds a Release build of the tools and of the
# benchmark's helpers, generates nine images with the project's image builder
# (for d88ts and d88cpm: the bench image of 64 disks full of files of varied
# sizes, a tiny-files image and a big-files image; for d88cpm also the bench
# image's disks labelled 2DD and 64 2HD disks of another format, both of which
# d88cpm looks at for their format; for d88fat: a bench image of 64 2HD MS-DOS
# disks with folders), and measures on each, in one interleaved run:
#
#   tool      the tool extracting the image into a fresh folder
#   -d        the same with -d (every file into one folder)
#   pipe      the image through a pipe: cat IMAGE | tool /dev/stdin
#   floor     bench/floor.cpp: the same folders and files created from memory
#             (one mkdir a folder; one exclusive create, one write, one close
#             a file, and for d88fat's tree one futimens a file for its time),
#             timed inside the program after it loaded them
#   cat       cat IMAGE >/dev/null: reading the image, and a process's start
#   cat|cat   cat IMAGE | cat >/dev/null: what a pipe costs by itself
#   cp -r     copying the tool's extracted tree into a fresh folder
#   tar -x    extracting a tar of that tree into a fresh folder
#   cpmcp     (CP/M images, where cpmtools is installed) cpmcp copying every
#             file of each of the 64 disks, cut out as raw images beforehand
#   mcopy     (the FAT image, where mtools is installed) mcopy -s -m copying
#             every file and folder of each of the 64 disks, cut out as raw
#             images beforehand
#
# Each repetition runs every command of every image once, in an order rotated
# from one repetition to the next, so that a change of the machine's load hits
# all of them alike; each command starts in a fresh, empty folder after a sync,
# with the image in the page cache. Ratios are the medians of the ratios
# within each repetition; times are medians, each with its 25th to 75th
# percentile (bench/report.awk makes the tables). The system calls of one run
# of every command that writes (bench/syscalls.awk counts them) follow.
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
#   bench/run.sh            # 11 repetitions after one warm-up
#   RUNS=3 bench/run.sh     # quicker, a wider spread
#   ROWS=fat bench/run.sh   # only the rows of the tools named (ts, cpm, fat)
#
# Everything it makes goes to bench/work/ (ignored by git). At the end it runs
# bench/hostile.sh and bench/page.sh when they are there (with D88_BENCH_BUILD
# and D88_BENCH_IMAGES in their environment).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-11}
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
cmake --build "$build" --target d88ts d88cpm d88fat make_bench_images make_extra_bench_images \
  make_fat_bench_image floor timed_run cut_raw_disks >/dev/null
timer=$build/bench/timed_run

mkdir -p "$images"
"$build/bench/make_bench_images" "$images"
"$build/bench/make_extra_bench_images" "$images"
"$build/bench/make_fat_bench_image" "$images"

# The rows: tool and image.
rows=()
for row in ts:bench-ts ts:tiny-ts ts:big-ts cpm:bench-cpm cpm:tiny-cpm cpm:big-cpm cpm:dd-cpm cpm:hd-cpm \
  fat:bench-fat; do
  case " ${ROWS:-ts cpm fat} " in *" ${row%%:*} "*) rows+=("$row") ;; esac
done
if [ "${#rows[@]}" = 0 ]; then
  echo "ROWS names no tool of ts, cpm, fat" >&2
  exit 1
fi

# cpmcp reads its diskdefs from the current folder: the CP/M disks' format,
# 132 track indexes so that every block number fits in one byte, and hd-cpm's
# 2HD format.
havecpm=0
if command -v cpmcp >/dev/null; then
  havecpm=1
  mkdir -p "$work/cpmtools"
  printf '%s\n' 'diskdef d88cpm' '  seclen 256' '  tracks 132' '  sectrk 16' '  blocksize 2048' \
    '  maxdir 128' '  skew 0' '  boottrk 4' '  os 2.2' 'end' \
    'diskdef hd-cpm' '  seclen 1024' '  tracks 154' '  sectrk 8' '  blocksize 2048' \
    '  maxdir 512' '  skew 0' '  boottrk 4' '  os 2.2' 'end' >"$work/cpmtools/diskdefs"
fi
# The cpmtools format of a CP/M row and its geometry for cut_raw_disks:
# tracks, sectors a track, sector size.
cpm_format() {  # cpm_format IMAGE_NAME
  case $1 in
    hd-cpm) echo "hd-cpm 154 8 1024" ;;
    *) echo "d88cpm 132 16 256" ;;
  esac
}

havemtools=0
if command -v mcopy >/dev/null; then havemtools=1; fi

# Each row's reference tree (the tool's own extraction: what floor, cp -r and
# tar -x write), its tar, and for cpmcp and mcopy the raw disks.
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
  commands[$row]="tool -d pipe floor cat catcat cp tar"
  if [ "$havecpm" = 1 ] && [ "$kind" = cpm ]; then
    rm -rf "$work/raw/$name"
    mkdir -p "$work/raw/$name"
    read -r _ tracks sectors size < <(cpm_format "$name")
    "$build/bench/cut_raw_disks" "$image" "$work/raw/$name" "$tracks" "$sectors" "$size" >/dev/null
    commands[$row]+=" cpmcp"
  fi
  if [ "$havemtools" = 1 ] && [ "$kind" = fat ]; then
    rm -rf "$work/raw/$name"
    mkdir -p "$work/raw/$name"
    "$build/bench/cut_raw_disks" "$image" "$work/raw/$name" 154 8 1024 >/dev/null
    commands[$row]+=" mcopy"
  fi
done

# cpmcp into OUT/000, OUT/001, ... as d88cpm writes; users 0 and 1 hold the
# images' files.
cpmcp_all() {  # cpmcp_all FORMAT RAW_FOLDER OUT
  local disk folder
  for disk in "$2"/*.img; do
    folder=$3/$(basename "$disk" .img)
    mkdir "$folder" || return 1
    cpmcp -f "$1" "$disk" '0:*' '1:*' "$folder" || return 1
  done
}
export -f cpmcp_all

# mcopy -s -m into OUT/000, OUT/001, ... as d88fat writes: every file and
# folder of the root, with their times.
mcopy_all() {  # mcopy_all RAW_FOLDER OUT
  local disk folder
  for disk in "$1"/*.img; do
    folder=$2/$(basename "$disk" .img)
    mkdir "$folder" || return 1
    mcopy -s -m -i "$disk" '::*' "$folder" || return 1
  done
}
export -f mcopy_all

# d88fat gives each file its time: its floor does too (one futimens a file).
floor_times() {  # floor_times KIND: sets floorArgs
  floorArgs=()
  if [ "$1" = fat ]; then floorArgs=(-t); fi
}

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
      floor_times "$kind"
      read -r _ _ peak status < <("$timer" -C "$dir" -o "$work/floor.txt" "$build/bench/floor" "$ref" "$image" \
        "${floorArgs[@]}")
      read -r wall cpu <"$work/floor.txt"
      ;;
    cat) read -r wall cpu peak status < <("$timer" -o /dev/null cat "$image") ;;
    catcat) read -r wall cpu peak status < <("$timer" -o /dev/null -p "$image" cat) ;;
    cp) read -r wall cpu peak status < <("$timer" -C "$dir" cp -r "$ref/." .) ;;
    tar) read -r wall cpu peak status < <("$timer" -C "$dir" tar -xf "$work/ref/$name.tar") ;;
    cpmcp)
      # shellcheck disable=SC2016 # expanded by the inner bash
      read -r wall cpu peak status < <("$timer" -C "$work/cpmtools" -o "$work/cpmcp.txt" \
        bash -c 'cpmcp_all "$0" "$1" "$2"' "$(cpm_format "$name" | cut -d' ' -f1)" "$work/raw/$name" "$dir")
      ;;
    mcopy)
      # shellcheck disable=SC2016 # expanded by the inner bash
      read -r wall cpu peak status < <("$timer" -o "$work/mcopy.txt" \
        bash -c 'mcopy_all "$0" "$1"' "$work/raw/$name" "$dir")
      ;;
  esac
  if [ "$status" != 0 ]; then
    echo "$name $command: exit status $status" >&2
    [ -s "$work/listing.txt" ] && tail -n 3 "$work/listing.txt" >&2
    exit 1
  fi
  # The warm-up checks that every way wrote the reference tree (mcopy too:
  # d88fat writes what mtools does).
  if [ "$rep" = 0 ]; then
    case $command in
      tool | pipe | floor | cp | tar | mcopy)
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
    awk -v n="$((${#list[@]} - 2))" '{ s += int(($1 + 4095) / 4096) * 4 } END { print s * n }'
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
awk -v runs="$runs" -f "$root/bench/report.awk" "$sizes" "$results"
echo
echo "Measured with bench/run.sh (RUNS=$runs) on $machine, at a load average of $loadBefore before and" \
  "$loadAfter after."

# The system calls of one run of every command that writes, counted from
# where its own work starts (the program's loading is alike for all): the
# tool from its opening of the image (from /dev/stdin for the pipe), the
# floor from its first mkdir (it has loaded everything before), cp -r and
# tar -x from their opening of the tree or the tar.
if command -v strace >/dev/null; then
  echo
  echo "System calls of one run of each command that writes, per file (the floor: one mkdir a folder, an exclusive"
  echo "create, a write and a close a file, no write for an empty one, for d88fat's a futimens too), and the image's reads (read, pread, readv,"
  echo "preadv) and their bytes against the image's size:"
  echo
  echo "| Tool | Image | Command | System calls | Per file | Creates, writes, closes | stat + mkdir per folder | Image reads | Bytes read / image |"
  echo "|---|---|---|---|---|---|---|---|---|"
  for row in "${rows[@]}"; do
    kind=${row%%:*} name=${row#*:}
    image=$images/$name.d88
    tool=$build/d88$kind/d88$kind
    read -r _ size _ files folders < <(grep "^$row " "$sizes")
    for command in floor tool -d pipe cp tar; do
      dir=$out/strace/$name/${command#-}
      mkdir -p "$dir"
      case $command in
        floor) floor_times "$kind"
          (cd "$dir" && strace -o "$work/strace.txt" "$build/bench/floor" "$work/ref/$name" "$image" \
            "${floorArgs[@]}" >/dev/null)
          start='^mkdir\(' source=none ;;
        tool) (cd "$dir" && strace -o "$work/strace.txt" "$tool" "$image" >/dev/null)
          start="^openat\\(AT_FDCWD, \"$image\"" source=image ;;
        -d) (cd "$dir" && strace -o "$work/strace.txt" "$tool" "$image" -d >/dev/null)
          start="^openat\\(AT_FDCWD, \"$image\"" source=image ;;
        pipe) (cd "$dir" && cat "$image" | strace -o "$work/strace.txt" "$tool" /dev/stdin >/dev/null)
          start='^openat\(AT_FDCWD, "/dev/stdin"' source=image ;;
        cp) (cd "$dir" && strace -o "$work/strace.txt" cp -r "$work/ref/$name/." . >/dev/null)
          start="^(newfstatat|statx|openat)\\(AT_FDCWD, \"$work/ref/$name/.\"" source=none ;;
        tar) (cd "$dir" && strace -o "$work/strace.txt" tar -xf "$work/ref/$name.tar" >/dev/null)
          start="^openat\\(AT_FDCWD, \"$work/ref/$name.tar\"" source=none ;;
      esac
      awk -v size="$size" -v files="$files" -v folders="$folders" -v kind="$kind" -v name="$name" \
        -v command="$command" -v start="$start" -v source="$source" -f "$root/bench/syscalls.awk" "$work/strace.txt"
    done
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
