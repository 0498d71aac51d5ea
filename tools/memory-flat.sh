#!/usr/bin/env bash
# Shows that decryption runs in constant memory: the peak resident memory of one run on a large input
# stays within a few MiB of that on a small one, and under 16 MiB. Inputs of 16 MiB or more take the
# threaded body with its ring of buffers, smaller ones the one-threaded loop: compare two of a kind. Not a
# timing check; needs GNU time (package "time") and room for twice the large size in the temporary
# folder, which it empties again.
#   tools/memory-flat.sh [build-folder] [large MiB] [small MiB] [allowed difference KiB]
#   defaults: build 1024 16 4096
set -euo pipefail
build=${1:-build}
large=${2:-1024}
small=${3:-16}
allowed_kib=${4:-4096}
cipher=/rijndael
if [ ! -x /usr/bin/time ]; then
  echo "memory-flat: needs GNU time at /usr/bin/time (apt-get install time)" >&2
  exit 2
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vorrel-memory-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Peak resident KiB of decrypting an input of $1 MiB; the plaintext reaches the encoder through a FIFO.
peak_kib() {
  mkfifo "$work/plain"
  head -c "$(($1 * 1048576))" /dev/zero >"$work/plain" &
  printf 'memory check\n' | "$build/vorrel-makesample" "$work/plain" "$work/data.enc" "$cipher" cfb
  wait
  rm -f "$work/plain"
  printf 'memory check\n' | /usr/bin/time -f %M -o "$work/peak" "$build/vorrel" "$work/data.enc" "$cipher" >/dev/null
  [ "$(stat -c %s "$work/data")" -eq $(($1 * 1048576)) ] || { echo "memory-flat: output has the wrong size" >&2; exit 1; }
  rm -f "$work/data.enc" "$work/data"
  cat "$work/peak"
}

small_kib=$(peak_kib "$small")
large_kib=$(peak_kib "$large")
difference=$((large_kib - small_kib))
echo "peak resident memory: ${small} MiB input ${small_kib} KiB, ${large} MiB input ${large_kib} KiB," \
  "difference ${difference} KiB (allowed ${allowed_kib} KiB, at most 16384 KiB in all)"
[ "$difference" -le "$allowed_kib" ] && [ "$large_kib" -le 16384 ]
