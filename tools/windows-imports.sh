#!/usr/bin/env bash
# Fails, naming each, when an executable imports a DLL that Windows does not ship (the tools are linked
# statically, so a user needs nothing beside them). Usage: tools/windows-imports.sh EXE...
set -euo pipefail
status=0
for exe in "$@"; do
  for dll in $(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
    case ${dll,,} in
      kernel32.dll | user32.dll | advapi32.dll | bcrypt.dll | msvcrt.dll | api-ms-win-*.dll) ;;
      *) echo "$exe needs $dll, which Windows does not ship" >&2 && status=1 ;;
    esac
  done
done
exit "$status"
