#!/usr/bin/env bash
# Own against peer throughput, side by side on one core: vorrel_bench and vorrel_peer_bench run alternately
# (own, peer, own, peer, ...) so that both see the same machine load, the best figure of each benchmark is
# kept, and every own cipher/mode is set against the fastest peer of the same mode.
# Usage: bench/ratio_table.sh [build-dir] [runs] [core] [filter]
#   build-dir configured with -DVORREL_BENCH=ON -DVORREL_BENCH_PEERS=ON (default build-bench), runs of each
#   program (default 3), the core both are pinned to with taskset (default 2), a benchmark name regex.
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
args=(--benchmark_min_time=0.3 --benchmark_format=csv "--benchmark_filter=$filter")

for ((r = 1; r <= runs; ++r)); do
    taskset -c "$core" "$own_bin" "${args[@]}" > "$out/own.$r.csv" 2> /dev/null
    taskset -c "$core" "$peer_bin" "${args[@]}" > "$out/peer.$r.csv" 2> /dev/null
done

# CSV columns: name,iterations,real_time,cpu_time,time_unit,bytes_per_second,...
cat "$out"/own.*.csv | awk -F, -v peers="$(cat "$out"/peer.*.csv | tr '\n' '\001')" '
    function mb(x) { return sprintf("%.0f", x / 1e6) }
    function keep(arr, key, value) { if (!(key in arr) || value > arr[key]) arr[key] = value }
    function row(line, into,    f, name) {
        split(line, f, ","); name = f[1]; gsub(/"/, "", name)
        if (f[6] == "" || f[6] !~ /^[0-9.e+]+$/) return
        if (name ~ /\/(encryptblock|passphrase-key)$/) return
        if (into == "own") { keep(own, name, f[6]); if (!(name in seen)) { seen[name] = 1; order[++count] = name } }
        else keep(peer, name, f[6])
    }
    { row($0, "own") }
    END {
        n = split(peers, lines, "\001")
        for (i = 1; i <= n; ++i) row(lines[i], "peer")
        for (name in peer) {
            lib = substr(name, index(name, "@") + 1); work = substr(name, 1, index(name, "@") - 1)
            if (!(work in best) || peer[name] > best[work]) { best[work] = peer[name]; bestlib[work] = lib }
        }
        print "| benchmark | vorrel MB/s | fastest peer MB/s | ratio |"
        print "|---|---|---|---|"
        for (i = 1; i <= count; ++i) {
            name = order[i]; split(name, p, "/"); work = p[1] "/" p[2]  # rijndael/cfb/vaes -> rijndael/cfb
            if (work in best) printf "| %s | %s | %s %s | %.2f |\n", name, mb(own[name]), bestlib[work], mb(best[work]), own[name] / best[work]
            else printf "| %s | %s | - | - |\n", name, mb(own[name])
        }
    }'
echo
echo "Best of $runs alternating runs per program, pinned to core $core; other load on the machine shows in both."
