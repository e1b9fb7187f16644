#!/bin/sh
# check-windows-dlls.sh OBJDUMP PROGRAM.exe...
#
# Fails when a program imports a DLL that Windows itself does not provide:
# such a program (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll)
# would not start without that DLL beside it. Prints each program's DLLs.
set -eu
objdump=$1
shift
status=0
for program in "$@"; do
  dlls=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
  if [ -z "$dlls" ]; then
    echo "$program: no import table found"
    status=1
  fi
  for dll in $dlls; do
    case $(printf '%s' "$dll" | tr 'A-Z' 'a-z') in
      kernel32.dll | kernelbase.dll | ntdll.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | \
        advapi32.dll | shell32.dll | user32.dll | ole32.dll | bcrypt.dll) ;;
      *)
        echo "$program: needs $dll, which Windows does not provide"
        status=1
        ;;
    esac
  done
  echo "$program:" $dlls
done
exit $status
