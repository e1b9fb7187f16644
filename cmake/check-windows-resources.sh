#!/bin/sh
# check-windows-resources.sh WINDRES VERSION PROGRAM.exe...
#
# Fails when a program lacks the resources cmake/WindowsResources.cmake puts
# in: the version information of VERSION (x.y.z) with the product's name, the
# program's own file name, its copyright and licence; and the manifest
# (asInvoker, long paths, Windows 7, 8, 8.1 and 10/11). WINDRES reads them
# back out of the program as resource script text.
set -eu
windres=$1
version=$2
shift 2
numbers=$(printf '%s' "$version" | sed 's/^\([0-9]*\)\.\([0-9]*\)\.\([0-9]*\)$/\1, \2, \3, 0/')
status=0
for program in "$@"; do
  name=$(basename "$program")
  if ! rc=$("$windres" -i "$program" -O rc 2>&1); then
    echo "$program: $windres cannot read its resources: $rc"
    status=1
    continue
  fi
  missing=""
  for expected in \
    "1 VERSIONINFO" \
    " FILEVERSION $numbers" \
    " PRODUCTVERSION $numbers" \
    "VALUE \"FileVersion\", \"$version\"" \
    "VALUE \"ProductVersion\", \"$version\"" \
    "VALUE \"ProductName\", \"d88tools\"" \
    "VALUE \"OriginalFilename\", \"$name\"" \
    "VALUE \"FileDescription\", \"" \
    "VALUE \"LegalCopyright\", \"Copyright (c) " \
    "VALUE \"Comments\", \"BSD 2-Clause License" \
    "1 24 /* RT_MANIFEST */" \
    "<requestedExecutionLevel level=\"\"asInvoker\"\"" \
    ">true</longPathAware>" \
    "<supportedOS Id=\"\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"\"/>" \
    "<supportedOS Id=\"\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"\"/>" \
    "<supportedOS Id=\"\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"\"/>" \
    "<supportedOS Id=\"\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"\"/>"; do
    if ! printf '%s\n' "$rc" | grep -qF -- "$expected"; then
      missing="$missing
  $expected"
    fi
  done
  if [ -n "$missing" ]; then
    echo "$program: its resources lack:$missing"
    status=1
  else
    echo "$program: version $version and manifest in place"
  fi
done
exit $status
