#!/usr/bin/env bash
# Own against peer throughput, side by side on one core. For each of vorrel_bench's bulk benchmarks the
# own figure and those of the other libraries on the same work are taken back to back, and that pair is
# repeated (own, peers, own, peers, ...), so both sides see the same machine load; the best figure of each
# (over all runs and their repetitions) is kept and every own cipher/mode is set against the fastest peer
# of the same mode.
# Usage: bench/ratio_table.sh [build-dir] [runs] [core] [filter]
#   build-dir configured with -DVORREL_BENCH=ON -DVORREL_BENCH_PEERS=ON (default build-bench), runs of each
#   pair (default 3), the core both are pinned to with taskset (default 2), a regex over benchmark names.
set -euo pipefail
build=${1:-build-bench}
runs=${2:-3}
core=${3:-2}
filter=${4:-.}
own_bin="$build/bench/vorrel_bench"
peer_bin="$build/bench/vorrel_peer_bench"
[ -x "$own_bin" ] && [ -x "$peer_bin" ] || { echo "build $own_bin and $peer_bin first (see the README)" >&2; exit 1; }
command -v taskset > /dev/null || { echo "taskset (util-linux) is needed to pin the runs" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Many short timing windows per run, the best one kept: on a shared machine the quiet moments are what
# both sides have in common.
args=(--benchmark_min_time=0.03 --benchmark_repetitions=8 --benchmark_format=csv)

# Bulk work only: the per-block and keying figures have no peer.
mapfile -t names < <("$own_bin" --benchmark_list_tests 2> /dev/null | grep -E "$filter" |
                     grep -vE '/(encryptblock|passphrase-key)$')
: > "$out/own.csv"
: > "$out/peer.csv"
for name in "${names[@]}"; do
    work=$(echo "$name" | cut -d/ -f1-2)  # rijndael/cfb/vaes is set against rijndael/cfb@...
    for ((r = 1; r <= runs; ++r)); do
        taskset -c "$core" "$own_bin" "${args[@]}" "--benchmark_filter=^${name}\$" 2> /dev/null | tail -n +2 >> "$out/own.csv"
        taskset -c "$core" "$peer_bin" "${args[@]}" "--benchmark_filter=^${work}@" 2> /dev/null | tail -n +2 >> "$out/peer.csv"
    done
done

# CSV columns: name,iterations,real_time,cpu_time,time_unit,bytes_per_second,...
awk -F, -v peers="$out/peer.csv" '
    function mb(x) { return sprintf("%.0f", x / 1e6) }
    function keep(arr, key, value) { if (!(key in arr) || value + 0 > arr[key] + 0) arr[key] = value }
    function row(line, into,    f, name) {
        split(line, f, ","); name = f[1]; gsub(/"/, "", name)
        if (name ~ /_(mean|median|stddev|cv)$/ || f[6] == "" || f[6] !~ /^[0-9.e+]+$/) return
        if (into == "own") { keep(own, name, f[6]); if (!(name in seen)) { seen[name] = 1; order[++count] = name } }
        else keep(peer, name, f[6])
    }
    { row($0, "own") }
    END {
        while ((getline line < peers) > 0) row(line, "peer")
        for (name in peer) {
            lib = substr(name, index(name, "@") + 1); work = substr(name, 1, index(name, "@") - 1)
            if (!(work in best) || peer[name] + 0 > best[work] + 0) { best[work] = peer[name]; bestlib[work] = lib }
        }
        print "| benchmark | vorrel MB/s | fastest peer MB/s | ratio |"
        print "|---|---|---|---|"
        for (i = 1; i <= count; ++i) {
            name = order[i]; split(name, p, "/"); work = p[1] "/" p[2]
            if (work in best) printf "| %s | %s | %s %s | %.2f |\n", name, mb(own[name]), bestlib[work], mb(best[work]), own[name] / best[work]
            else printf "| %s | %s | - | - |\n", name, mb(own[name])
        }
    }' "$out/own.csv"
echo
echo "Best of $runs back-to-back pairs per benchmark (8 repetitions each), pinned to core $core; other load on the machine shows in both."
