#!/usr/bin/env bash
# The include check passes on the tree and fails on an upward include planted in a copy of it.
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for folder in framework ciphers format search command web; do cp -r "$root/$folder" "$work/"; done
bash "$root/tools/check-includes.sh" "$work" >/dev/null || { echo "the tree itself has an upward include"; exit 1; }
check_planted() {  # file, include line
  cp "$work/$1" "$work/$1.kept"
  printf '#include "%s"\n' "$2" >>"$work/$1"
  if out=$(bash "$root/tools/check-includes.sh" "$work"); then
    echo "not caught: $1 including $2"; exit 1
  fi
  grep -qF "$1:" <<<"$out" || { echo "caught, but not named: $out"; exit 1; }
  mv "$work/$1.kept" "$work/$1"
}
check_planted format/FileFormat.cpp command/DecryptRun.h
check_planted search/Search.cpp command/platform/Platform.h
check_planted web/WebSession.cpp command/Pipeline.h
check_planted command/platform/Signals.cpp command/DecryptRun.h
check_planted framework/Cipher.cpp format/FileFormat.h
check_planted command/DecryptRun.cpp command/recover/RecoverRun.h
echo "include floors: checked, and planted upward includes caught"
