#!/usr/bin/env bash
# Passphrase search speed per core and option (vorrel_search_bench), beside the anchor: hashcat's raw SHA-1
# rate measured in the same run, divided by the cores it used. hashcat is for this comparison only.
# Usage: bench/search_bench.sh [build-dir] [seconds per figure]
# Run it unpinned: its every-core lines need every core (the one-core lines run on one thread).
set -euo pipefail
build=${1:-build-bench}
seconds=${2:-1}
bench=$build/bench/vorrel_search_bench
[ -x "$bench" ] || { echo "build $build first with -DVORREL_BENCH=ON (target vorrel_search_bench)" >&2; exit 2; }

"$bench" "$seconds"

if command -v hashcat > /dev/null; then
    cores=$(nproc)
    # "Speed.#1.........:   449.5 MH/s (...)": the device's total over every core.
    line=$(hashcat -b -m 100 --force 2>/dev/null | grep -m1 '^Speed' || true)
    rate=$(sed -n 's/^Speed[^:]*: *\([0-9.]*\) \([kMGT]\?\)H\/s.*/\1 \2/p' <<< "$line")
    if [ -n "$rate" ]; then
        read -r value unit <<< "$rate"
        case $unit in k) scale=1e3 ;; M) scale=1e6 ;; G) scale=1e9 ;; T) scale=1e12 ;; *) scale=1 ;; esac
        awk -v v="$value" -v s="$scale" -v c="$cores" 'BEGIN {
            printf "anchor: hashcat -m 100 raw SHA-1 %.1f M/s on %d cores, %.2f M/s per core\n", v * s / 1e6, c, v * s / 1e6 / c }'
    else
        echo "anchor: hashcat ran but printed no SHA-1 speed"
    fi
else
    echo "anchor: hashcat not installed (apt-get install hashcat pocl-opencl-icd)"
fi
