#!/bin/sh
# wine-run.sh PROGRAM.exe [ARGUMENTS...]
#
# Runs a program of the Windows cross build under Wine: the emulator through
# which CTest and test discovery start the .exe files.
#
# The Wine prefix is $WINEPREFIX, or else wine/ in the build folder that
# holds PROGRAM (the nearest folder above it with a CMakeCache.txt); the first
# run makes it. Wine takes the ANSI code page from the locale: when LC_ALL
# names a UTF-8 locale that this machine lacks (ja_JP.UTF-8, for code page
# 932), it is made with localedef into locale/ in the build folder. Wine
# must see a UTF-8 locale either way, or it cannot name files outside ASCII.
set -eu

if [ $# -lt 1 ]; then
  echo "usage: wine-run.sh PROGRAM.exe [ARGUMENTS...]" >&2
  exit 125
fi

build=$(cd "$(dirname "$1")" && pwd)
while [ ! -f "$build/CMakeCache.txt" ]; do
  if [ "$build" = / ]; then
    echo "wine-run.sh: no build folder above $1" >&2
    exit 125
  fi
  build=$(dirname "$build")
done

# A prefix of the user's own that is set up already is used as it is.
ready="$build/wine/.d88-ready"
if [ -n "${WINEPREFIX:-}" ]; then
  ready="$WINEPREFIX/.d88-ready"
  [ ! -f "$WINEPREFIX/system.reg" ] || ready="$WINEPREFIX/system.reg"
fi
export WINEPREFIX="${WINEPREFIX:-$build/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
# Console programs need neither Mono nor Gecko: no installer for them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
wine=${WINE:-wine}

# Without its preloader Debian's wine64 now and then cannot map the memory a
# program needs ("failed to map the shared user data"): the program does not
# start, with status 1 and no word under WINEDEBUG=-all.
if [ -x /usr/lib/wine/wine64 ] && [ ! -x /usr/lib/wine/wine64-preloader ]; then
  echo "wine-run.sh: wine64-preloader is missing; some programs will fail to start" >&2
fi

# Test programs start in parallel: one of them makes what is missing, under
# a lock, and the others wait for it. Wine's programs must not inherit the
# lock (9>&-): those that stay would hold it.
lock="$build/wine-run.lock"

if [ -n "${LC_ALL:-}" ]; then
  case $LC_ALL in
    *.UTF-8 | *.utf8)
      if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then
        export LOCPATH="$build/locale"
        (
          flock 9
          if [ ! -d "$LOCPATH/$LC_ALL" ]; then
            mkdir -p "$LOCPATH"
            # Status 1 is for warnings only; the locale is made.
            localedef -i "${LC_ALL%%.*}" -f UTF-8 "$LOCPATH/$LC_ALL" || [ $? -eq 1 ]
          fi
        ) 9>"$lock"
      fi
      ;;
  esac
fi

if [ ! -f "$ready" ]; then
  (
    flock 9
    if [ ! -f "$ready" ]; then
      wineboot -i </dev/null >/dev/null 2>&1 9>&-
      # The registry is on disk once the server has gone.
      wineserver -w 9>&-
      touch "$WINEPREFIX/.d88-ready"
    fi
  ) 9>"$lock"
fi

# One server for the whole run, kept for a minute after its last program:
# Debian's wineserver otherwise goes the moment no program is left, and a
# program that connects as it goes fails ("recvmsg: Connection reset by
# peer"), as happens when parallel tests end at once. Wine's own services,
# which start with the server's first program and live as long as the server,
# keep that program's standard streams: a first program with none of CTest's
# starts them, or CTest would wait for them to close. Status 2: a server is
# running already.
(
  flock 9
  status=0
  wineserver -p60 </dev/null >/dev/null 2>&1 9>&- || status=$?
  if [ $status -eq 0 ]; then
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1 9>&- || status=$?
    [ $status -eq 0 ] || echo "wine-run.sh: Wine's first program ended with status $status" >&2
  elif [ $status -eq 2 ]; then
    status=0
  else
    echo "wine-run.sh: wineserver -p60 ended with status $status" >&2
  fi
  exit $status
) 9>"$lock"

exec "$wine" "$@"
