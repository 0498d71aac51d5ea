#!/usr/bin/env bash
# The whole command against the machine's own durable file copy, in one run: per cipher option, vorrel
# decrypting a file in the page cache beside `dd if=IN of=OUT bs=1M conv=fsync` on the same input, the two
# alternating, medians of three; the ratio, the command's CPU use (100 % = one core busy) and peak
# resident memory. vorrel-encrypt's time and CPU use come from making the file, one run each.
# With the cipher benchmark built (-DVORREL_BENCH=ON) it also prints the goals: for decryption the larger of
# the copy's time and size / (cores x one core's in-memory rate), RC4 on one core; for vorrel-encrypt
# size / one core's in-memory encryption rate. "vs goal" is the command's time over that.
# Usage: bench/command_bench.sh [build-dir] [MiB] [work-dir]
#   defaults: build 1024 ${TMPDIR:-/tmp}/vorrel-command-bench (needs room for four times MiB)
#   VORREL_BENCH_OPTIONS="/blowfish /rijndael" limits the options; VORREL_BENCH_MODES="cfb cbc" the modes;
#   VORREL_BENCH_RUNS=5 alternates five times instead of three.
set -euo pipefail
build=${1:-build}
mib=${2:-1024}
work=${3:-${TMPDIR:-/tmp}/vorrel-command-bench}
vorrel=$build/vorrel
encrypt=$build/vorrel-encrypt
[ -x "$vorrel" ] && [ -x "$encrypt" ] || { echo "build $build first (targets vorrel and vorrel-encrypt)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs GNU time for CPU use and peak memory: apt-get install time" >&2; exit 2; }
options=${VORREL_BENCH_OPTIONS:-"/blowfish /cast128 /cast256 /des /3des /gost /ice /thinice /ice2 /mars /misty1 /rc2 /rc4 /rc5 /rijndael /twofish"}
modes=${VORREL_BENCH_MODES:-cfb}
runs=${VORREL_BENCH_RUNS:-3}
passphrase='command bench passphrase'

mkdir -p "$work/src" "$work/dec"
trap 'rm -rf "$work"' EXIT
plain=$work/src/file.bin
head -c $((mib * 1048576)) /dev/urandom > "$plain"

# One timed run of a shell command, its output files already removed: prints "seconds cpu-percent peak-KiB".
timed() {
    sync
    /usr/bin/time -f '%e %P %M' -o "$work/time.txt" sh -c "$1" > /dev/null
    tr -d '%' < "$work/time.txt"
}
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }

# One core's in-memory rates, bytes per second, as "name rate" lines ("blowfish/cfb 7.3e+08").
rates=$work/rates.txt
: > "$rates"
if [ -x "$build/bench/vorrel_bench" ]; then
    "$build/bench/vorrel_bench" --benchmark_filter='/(encrypt|cfb|cbc|decrypt|cfb/aesni|cfb/vaes|cbc/aesni|cbc/vaes)$' \
        --benchmark_min_time=0.2s --benchmark_format=csv 2>/dev/null |
        awk -F, 'NR > 1 && $6 != "" { gsub(/"/, "", $1); print $1, $6 }' > "$rates"
fi
# The fastest of the rates whose names match $1 (an awk pattern), 0 when there is none.
rate() { awk -v p="$1" '$1 ~ p && $2 > best { best = $2 } END { print best + 0 }' "$rates"; }
cores=$(nproc)
bytes=$((mib * 1048576))

printf '%s MiB, %s cores\n\n' "$mib" "$cores"
printf '| option | mode | vorrel s | dd s | ratio | goal s | vs goal | vorrel CPU %% | peak RSS MiB | encrypt s | encrypt goal s | vs goal | encrypt CPU %% |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|---|---|\n'
for option in $options; do
    for mode in $modes; do
        arg=""; [ "$mode" = cbc ] && arg=/cbc
        rm -f "$plain.enc" "$work/dec/"*
        read -r es ecpu _ < <(timed "printf '%s\n' '$passphrase' | $encrypt $plain $option $arg")
        mv "$plain.enc" "$work/dec/file.bin.enc"
        enc=$work/dec/file.bin.enc
        times=() copies=() cpus=() rss=0
        for _ in $(seq "$runs"); do
            rm -f "$work/dec/file.bin" "$work/dec/copy.bin"
            read -r s cpu kib < <(timed "printf '%s\n' '$passphrase' | $vorrel $enc $option $arg")
            times+=("$s"); cpus+=("$cpu"); [ "$kib" -gt "$rss" ] && rss=$kib
            read -r c _ < <(timed "dd if=$enc of=$work/dec/copy.bin bs=1M conv=fsync status=none")
            copies+=("$c")
        done
        cmp -s "$work/dec/file.bin" "$plain" || { echo "$option $mode: output differs from the plaintext" >&2; exit 1; }
        t=$(median "${times[@]}"); c=$(median "${copies[@]}")
        name=${option#/}
        if [ "$name" = rc4 ]; then dec=$(rate '^rc4/decrypt$'); workers=1; else dec=$(rate "^$name/$mode(/aesni|/vaes)?\$"); workers=$cores; fi
        enc=$(rate "^$name/encrypt\$")
        goal=$(awk "BEGIN{g = $dec > 0 ? $bytes / ($workers * $dec) : 0; print (g > $c ? g : $c)}")
        egoal=$(awk "BEGIN{print ($enc > 0 ? $bytes / $enc : 0)}")
        ratio() { awk "BEGIN{printf \"%.2f\", $1 / ($2 > 0 ? $2 : 0.01)}"; }
        printf '| %s | %s | %s | %s | %s | %.2f | %s | %s | %.1f | %s | %.2f | %s | %s |\n' "$option" "$mode" "$t" "$c" \
            "$(ratio "$t" "$c")" "$goal" "$(ratio "$t" "$goal")" "$(median "${cpus[@]}")" \
            "$(awk "BEGIN{print $rss / 1024}")" "$es" "$egoal" "$(ratio "$es" "$egoal")" "$ecpu"
    done
done
