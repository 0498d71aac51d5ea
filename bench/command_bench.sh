#!/usr/bin/env bash
# Times the whole command (file in, file out, page cache) on a file per cipher option, made with the
# project's own vorrel-makesample, and prints one table: wall time, MB/s and peak resident memory.
# Usage: bench/command_bench.sh [build-dir] [MiB] [work-dir]
#   VORREL_BENCH_OPTIONS="/blowfish /rijndael" limits the options; VORREL_BENCH_MODES="cfb cbc" the modes.
set -euo pipefail
build=${1:-build}
mib=${2:-256}
work=${3:-${TMPDIR:-/tmp}/vorrel-command-bench}
vorrel=$build/vorrel
make=$build/vorrel-makesample
[ -x "$vorrel" ] && [ -x "$make" ] || { echo "build $build first (targets vorrel and vorrel-makesample)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs GNU time for the peak memory: apt-get install time" >&2; exit 2; }
options=${VORREL_BENCH_OPTIONS:-"/blowfish /cast128 /cast256 /des /3des /gost /ice /thinice /ice2 /mars /misty1 /rc2 /rc4 /rc5 /rijndael /twofish"}
modes=${VORREL_BENCH_MODES:-cfb}
passphrase='command bench passphrase'

mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
plain=$work/plain.bin
head -c $((mib * 1048576)) /dev/urandom > "$plain"
bytes=$((mib * 1048576 + 16))

# One timed run: prints "seconds peak-KiB"; the output is checked against the plaintext.
timed() {
    sync
    /usr/bin/time -f '%e %M' -o "$work/time.txt" sh -c "$1" > /dev/null
    cat "$work/time.txt"
}

copy_line() {  # the machine's file copy speed on the same file, without and with the final fsync
    local label=$1 cmd=$2 best=
    for _ in 1 2 3; do
        rm -f "$work/copy.bin"
        read -r s _ < <(timed "$cmd")
        if [ -z "$best" ] || awk "BEGIN{exit !($s < $best)}"; then best=$s; fi
    done
    printf '| %s | | %s | %.0f | |\n' "$label" "$best" "$(awk "BEGIN{print $bytes / $best / 1e6}")"
}

printf '| option | mode | wall s | MB/s | peak RSS MiB |\n|---|---|---|---|---|\n'
copy_line "file copy (dd 1 MiB)" "dd if=$plain of=$work/copy.bin bs=1M status=none"
copy_line "file copy + fsync" "dd if=$plain of=$work/copy.bin bs=1M conv=fsync status=none"
for option in $options; do
    for mode in $modes; do
        enc=$work/file.bin.enc
        rm -f "$work/file.bin" "$enc"
        printf '%s\n' "$passphrase" | "$make" "$plain" "$enc" "$option" "$mode"
        arg=""; [ "$mode" = cbc ] && arg=/cbc
        best= rss=
        for _ in 1 2; do  # the better of two runs, each from a freshly synced page cache
            rm -f "$work/file.bin"
            read -r s kib < <(timed "printf '%s\n' '$passphrase' | $vorrel $enc $option $arg")
            if [ -z "$best" ] || awk "BEGIN{exit !($s < $best)}"; then best=$s; rss=$kib; fi
        done
        cmp -s "$work/file.bin" "$plain" || { echo "$option $mode: output differs from the plaintext" >&2; exit 1; }
        printf '| %s | %s | %s | %.0f | %.1f |\n' "$option" "$mode" "$best" \
            "$(awk "BEGIN{print $bytes / ($best > 0 ? $best : 0.005) / 1e6}")" "$(awk "BEGIN{print $rss / 1024}")"
    done
done
