#!/usr/bin/env bash
# Checks that every project include points down the floors:
#   framework/ ciphers/  <  format/  <  search/, command/platform/  <  command/  <  command/recover/
#   web/ stands on format/ only; tests/, fuzz/, bench/, tools/ and examples/ may include anything.
# Usage: tools/check-includes.sh [source root]. Prints each upward include and exits 1 when there is one.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The folders a file's floor may include, as an extended regular expression over the included path.
allowed() {
  case "$1" in
    framework/*)        echo '^framework/' ;;
    ciphers/*)          echo '^(framework|ciphers)/' ;;
    format/*)           echo '^(framework|ciphers|format)/' ;;
    search/*)           echo '^(framework|ciphers|format|search)/' ;;
    command/platform/*) echo '^(framework|ciphers|format|command/platform)/' ;;
    command/recover/*)  echo '^(framework|ciphers|format|search|command)/' ;;
    command/*)          echo '^(framework|ciphers|format|command/platform/|command/[^/]+$)' ;;
    web/*)              echo '^(framework|ciphers|format|web)/' ;;
    *)                  echo '' ;;
  esac
}

status=0
while IFS= read -r file; do
  rule=$(allowed "$file")
  [ -n "$rule" ] || continue
  while IFS=: read -r line included; do
    if ! [[ "$included" =~ $rule ]]; then
      echo "$file:$line: includes \"$included\", above its floor"
      status=1
    fi
  done < <(grep -n '^#include "' "$file" | sed 's/^\([0-9]*\):#include "\([^"]*\)".*/\1:\2/' || true)
done < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||')
exit $status
