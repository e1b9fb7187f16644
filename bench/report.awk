# The report of bench/run.sh: its tables from the sizes of each row and the
# timed runs.
#
#   awk -v runs=N -f bench/report.awk SIZES RESULTS
#
# SIZES: "ROW IMAGE_BYTES EXTRACTED_BYTES FILES FOLDERS" a line.
# RESULTS: "ROW COMMAND REPETITION WALL_US CPU_US PEAK_KIB" a line;
# repetition 0 is the warm-up and is left out. A time is the median of the
# repetitions with the 25th to 75th percentile after it; a ratio is the median
# of the ratios within each repetition, so that a change of the machine's load
# between repetitions cancels out, with the same range.

# The q-quantile (0 to 1) of the numbers in list (space-separated), taken
# between the two nearest values; -1 for an empty list.
function quantile(list, q,    n, v, i, j, t, at, low) {
  n = split(list, v, " ")
  if (n == 0) return -1
  for (i = 2; i <= n; ++i) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; --j) v[j + 1] = v[j]; v[j + 1] = t }
  at = 1 + (n - 1) * q
  low = int(at)
  if (low >= n) return v[n]
  return v[low] + (v[low + 1] - v[low]) * (at - low)
}
function median(list) { return quantile(list, 0.5) }
function add(key, value) { all[key] = (key in all) ? all[key] " " value : value }
function ms(us) { return us < 0 ? "-" : sprintf("%.1f", us / 1000) }
# A ratio; (pipe - cat | cat) / file is below 0 where the pipe's own run
# took longer than the tool's through it.
function ratio(r) { return sprintf("%.2f", r) }
# The peer a row is measured against: cpmcp on CP/M images, mcopy on FAT.
function peer(row) { return (row SUBSEP "mcopy" SUBSEP "wall") in all ? "mcopy" : "cpmcp" }
function mib(kib) { return kib < 0 ? "-" : sprintf("%.1f", kib / 1024) }
# A time's median and its 25th to 75th percentile, in ms.
function spread(list) {
  if (list == "") return "-"
  return ms(median(list)) " (" ms(quantile(list, 0.25)) "-" ms(quantile(list, 0.75)) ")"
}
# A ratio's median and its 25th to 75th percentile.
function ratios(list,    low, high) {
  if (list == "") return "-"
  low = quantile(list, 0.25)
  high = quantile(list, 0.75)
  return ratio(median(list)) " (" ratio(low) (low < 0 ? " to " : "-") ratio(high) ")"
}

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
      if (!((row, "tool", rep) in wall)) continue
      t = wall[row, "tool", rep]
      add(row SUBSEP "floorcat", t / (wall[row, "floor", rep] + wall[row, "cat", rep]))
      add(row SUBSEP "floorcatcpu", cpu[row, "tool", rep] / (cpu[row, "floor", rep] + cpu[row, "cat", rep]))
      add(row SUBSEP "cp", t / wall[row, "cp", rep])
      add(row SUBSEP "tar", t / wall[row, "tar", rep])
      add(row SUBSEP "d", wall[row, "-d", rep] / t)
      add(row SUBSEP "pipe", wall[row, "pipe", rep] / t)
      # What the pipe costs beyond its own copy: cat IMAGE | cat against the file run.
      if ((row, "catcat", rep) in wall) add(row SUBSEP "pipeown", (wall[row, "pipe", rep] - wall[row, "catcat", rep]) / t)
      if ((row, "cpmcp", rep) in wall) add(row SUBSEP "cpmcp", wall[row, "cpmcp", rep] / t)
      if ((row, "mcopy", rep) in wall) add(row SUBSEP "mcopy", wall[row, "mcopy", rep] / t)
    }
  }
  print "Each cell: the median of " runs " runs of each command, and in brackets the 25th to 75th percentile (wall, ms;"
  print "CPU is user + system, ms); MB = 10^6 bytes."
  print ""
  print "| Tool | Image | Extracted | Tool | Floor + `cat` | `cp -r` | `tar -x` | `-d` | Pipe | 64 x `cpmcp` or `mcopy -s -m` |"
  print "|---|---|---|---|---|---|---|---|---|---|"
  for (i = 1; i <= rows; ++i) {
    row = order[i]; split(row, p, ":")
    tw = median(all[row, "tool", "wall"])
    printf "| `d88%s` | %s, %.1f MB | %.1f MB, %d files, %d folders | %s, %.0f MB/s | %s + %s | %s | %s | %s | %s | %s |\n",
      p[1], p[2], image[row] / 1e6, bytes[row] / 1e6, files[row], folders[row], spread(all[row, "tool", "wall"]),
      bytes[row] / tw, spread(all[row, "floor", "wall"]), spread(all[row, "cat", "wall"]),
      spread(all[row, "cp", "wall"]), spread(all[row, "tar", "wall"]), spread(all[row, "-d", "wall"]),
      spread(all[row, "pipe", "wall"]), spread(all[row, peer(row), "wall"])
  }
  print ""
  print "| Tool | Image | Tool / (floor + `cat`) | CPU: tool / (floor + `cat`) | Tool / `cp -r` | Tool / `tar -x` | `-d` / disk folders | Pipe / file | (Pipe - `cat \\| cat`) / file | `cpmcp` or `mcopy` / tool |"
  print "|---|---|---|---|---|---|---|---|---|---|"
  for (i = 1; i <= rows; ++i) {
    row = order[i]; split(row, p, ":")
    printf "| `d88%s` | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", p[1], p[2],
      ratios(all[row, "floorcat"]), ratios(all[row, "floorcatcpu"]), ratios(all[row, "cp"]),
      ratios(all[row, "tar"]), ratios(all[row, "d"]), ratios(all[row, "pipe"]), ratios(all[row, "pipeown"]),
      ratios(all[row, peer(row)])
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
    split("tool -d pipe floor cat catcat cp tar cpmcp mcopy", names, " ")
    for (k = 1; k <= 10; ++k) {
      key = row SUBSEP names[k] SUBSEP "wall"
      if (!(key in all)) continue
      n = split(all[key], v, " "); s = ""
      for (j = 1; j <= n; ++j) s = s " " sprintf("%.1f", v[j] / 1000)
      line = line " " names[k] s ";"
    }
    print line
  }
}
