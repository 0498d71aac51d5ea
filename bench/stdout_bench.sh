#!/usr/bin/env bash
# vorrel -c > /dev/null beside vorrel writing the file, on one input in the page cache: the two alternating,
# medians of three, with MB/s, the ratio and peak resident memory; then memory flat for -c (the peak on the
# large input against that on a 16 MiB one, both taking the threaded body). Not a timed test.
# Usage: bench/stdout_bench.sh [build-dir] [MiB] [option]
#   defaults: build 512 /rijndael; needs GNU time (apt-get install time) and room for twice MiB
set -euo pipefail
build=${1:-build}
mib=${2:-512}
option=${3:-/rijndael}
vorrel=$build/vorrel
encrypt=$build/vorrel-encrypt
[ -x "$vorrel" ] && [ -x "$encrypt" ] || { echo "build $build first (targets vorrel and vorrel-encrypt)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs GNU time at /usr/bin/time (apt-get install time)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vorrel-stdout-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
passphrase='stdout bench passphrase'

# Encrypts $1 MiB of random bytes into $work/$2.enc.
make_input() {
  head -c $(($1 * 1048576)) /dev/urandom > "$work/$2"
  printf '%s\n' "$passphrase" | "$encrypt" -q "$work/$2" "$option" > /dev/null
  rm -f "$work/$2"
}
# One run of vorrel with the arguments: prints "seconds peak-KiB".
timed() {
  sync
  printf '%s\n' "$passphrase" | /usr/bin/time -f '%e %M' -o "$work/time.txt" "$vorrel" "$@" > /dev/null 2>&1
  cat "$work/time.txt"
}
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }

make_input "$mib" big.bin
make_input 16 small.bin
cat "$work/big.bin.enc" > /dev/null  # into the page cache
file_s=() file_kib=() out_s=() out_kib=()
for _ in 1 2 3; do
  rm -f "$work/big.bin"
  read -r s kib < <(timed -q "$work/big.bin.enc" "$option")
  file_s+=("$s"); file_kib+=("$kib")
  read -r s kib < <(timed -c "$work/big.bin.enc" "$option")
  out_s+=("$s"); out_kib+=("$kib")
done
[ "$(stat -c %s "$work/big.bin")" -eq $((mib * 1048576)) ] || { echo "the file has the wrong size" >&2; exit 1; }
fs=$(median "${file_s[@]}"); os=$(median "${out_s[@]}")
read -r _ small_kib < <(timed -c "$work/small.bin.enc" "$option")
awk -v mib="$mib" -v opt="$option" -v fs="$fs" -v os="$os" -v fk="$(median "${file_kib[@]}")" \
    -v ok="$(median "${out_kib[@]}")" -v sk="$small_kib" 'BEGIN {
  bytes = mib * 1048576
  printf "%s MiB, %s, %s cores; medians of three\n\n", mib, opt, "'"$(nproc)"'"
  printf "| run | s | MB/s | peak RSS KiB |\n|---|---|---|---|\n"
  printf "| vorrel (writes the file) | %.2f | %.0f | %d |\n", fs, (fs != 0 ? bytes / fs / 1e6 : 0), fk
  printf "| vorrel -c > /dev/null | %.2f | %.0f | %d |\n", os, (os != 0 ? bytes / os / 1e6 : 0), ok
  printf "\n-c time over file time: %.2f\n", (fs != 0 ? os / fs : 0)
  printf "memory flat (-c): 16 MiB input %d KiB, %s MiB input %d KiB, difference %d KiB\n", sk, mib, ok, ok - sk
}'
