#!/usr/bin/env bash
# The search through the whole command, per cipher option on one core: `vorrel-recover -n -j 1 --option /X
# --mask MASK` on a file no candidate opens (both modes tried), timed from start to end, the start
# included; beside it the same with every option (no --option), what a user who does not know it gets.
# Usage: bench/search_command_bench.sh [build-dir] [core]
#   VORREL_BENCH_OPTIONS="/des /rc4" limits the options.
set -euo pipefail
build=${1:-build}
core=${2:-6}
for tool in vorrel-encrypt vorrel-recover; do
    [ -x "$build/$tool" ] || { echo "build $build/$tool first" >&2; exit 2; }
done
options=${VORREL_BENCH_OPTIONS:-"/blowfish /cast128 /cast256 /des /3des /gost /ice /thinice /ice2 /mars /misty1 /rc2 /rc4 /rc5 /rijndael /twofish"}
work=$(mktemp -d "${TMPDIR:-/tmp}/vorrel-search-command.XXXXXX")
trap 'rm -rf "$work"' EXIT
head -c 3000 /dev/urandom > "$work/plain"

# Candidates of ?l repeated n times.
count() { awk -v n="$1" 'BEGIN { c = 1; for (i = 0; i < n; ++i) c *= 26; printf "%d", c }'; }
# A mask of about three seconds at the option's rate: five letters, four for the slowest.
letters() { case $1 in /blowfish|all) echo 4 ;; *) echo 5 ;; esac; }
run() {
    local name=$1 option_args=$2 file=$3 n mask start end
    n=$(letters "$name")
    mask=$(printf '?l%.0s' $(seq "$n"))
    start=$(date +%s.%N)
    # shellcheck disable=SC2086 # the option's arguments, or none
    taskset -c "$core" "$build/vorrel-recover" -n -j 1 $option_args --mask "$mask" "$file" > "$work/out" 2>&1 || true
    end=$(date +%s.%N)
    grep -q 'no-match 1' "$work/out" || { echo "unexpected: $(cat "$work/out")" >&2; exit 1; }
    awk -v name="$name" -v c="$(count "$n")" -v s="$start" -v e="$end" -v m="$mask" \
        'BEGIN { printf "| %-10s | %-10s | %12d | %7.2f s | %12.0f |\n", name, m, c, e - s, c / (e - s) }'
}
echo "| option | mask | candidates | time | candidates/s |"
echo "|---|---|---:|---:|---:|"
for option in $options; do
    cp "$work/plain" "$work/f${option#/}"
    printf 'not a lower-case word 1\n' | "$build/vorrel-encrypt" -q "$work/f${option#/}" "$option" > /dev/null
    rm "$work/f${option#/}"
    run "$option" "--option $option" "$work/f${option#/}.enc"
done
cp "$work/plain" "$work/fall"
printf 'not a lower-case word 1\n' | "$build/vorrel-encrypt" -q "$work/fall" /rijndael > /dev/null
rm "$work/fall"
run all "" "$work/fall.enc"
