# One row of bench/run.sh's system-call table, from an strace log of one
# command (strace -o LOG COMMAND ...).
#
#   awk -v size=IMAGE_BYTES -v files=N -v folders=N -v kind=ts|cpm -v name=IMAGE \
#       -v command=NAME -v start=REGEX -v source=image|none -f bench/syscalls.awk LOG
#
# Counts the calls from the first line that matches start on (the command's
# own work: its loading before is alike for every program). With
# source=image, that line opens the image, and the reads of the descriptor it
# returns are counted with their bytes.
!started && $0 ~ start {
  started = 1
  if (source == "image") { split($0, r, "= "); fd = r[2] + 0 }
}
!started { next }
/^\+\+\+|^---/ { next }
{
  ++calls
  call = substr($0, 1, index($0, "(") - 1)
  arg = substr($0, length(call) + 2) + 0
}
source == "image" && call ~ /^p?readv?(64)?2?$/ && arg == fd { ++reads; split($0, r, "= "); if (r[2] > 0) bytes += r[2] }
call == "openat" && $0 ~ /O_CREAT/ { ++creates }
call ~ /^p?writev?(64)?$/ && arg > 2 { ++writes }
call == "close" { ++closes }
call ~ /stat/ { ++stats }
call ~ /^mkdir/ { ++mkdirs }
END {
  printf "| `d88%s` | %s | %s | %d | %.2f | %d, %d, %d | %.1f + %.1f | %s | %s |\n", kind, name, command, calls,
    calls / files, creates, writes, closes, stats / folders, mkdirs / folders,
    source == "image" ? reads : "-", source == "image" ? sprintf("%.2f", bytes / size) : "-"
}
