#!/usr/bin/env bash
# The whole benchmark in one table: each cipher's in-memory block-CFB and CBC decryption (one core, 8192-byte
# calls), the other libraries' figures from the same run, and the whole command on a file per option.
# Usage: bench/bench_table.sh [build-dir] [MiB]   (build-dir configured with -DVORREL_BENCH=ON, and
#        -DVORREL_BENCH_PEERS=ON for the peer columns)
set -euo pipefail
build=${1:-build-bench}
mib=${2:-256}
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
reps=(--benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_min_time=0.3
      --benchmark_format=csv)

"$build/bench/vorrel_bench" "${reps[@]}" > "$out/own.csv" 2> /dev/null
if [ -x "$build/bench/vorrel_peer_bench" ]; then
    "$build/bench/vorrel_peer_bench" "${reps[@]}" > "$out/peers.csv" 2> /dev/null
else
    : > "$out/peers.csv"
fi
"$here/command_bench.sh" "$build" "$mib" > "$out/command.md"

awk -F, -v command="$out/command.md" '
    function mb(x) { return sprintf("%.0f", x / 1e6) }
    BEGIN {
        while ((getline line < command) > 0) {
            n = split(line, f, "|")
            gsub(/ /, "", f[2]); gsub(/ /, "", f[5]); gsub(/ /, "", f[6])
            if (f[2] ~ /^\//) { opt = substr(f[2], 2); cmd[opt] = f[5]; rss[opt] = f[6] }
            else if (f[2] ~ /filecopy/) copy = copy (copy == "" ? "" : "; ") f[2] " " f[5] " MB/s"
        }
    }
    FNR == 1 { next }
    {
        name = $1; gsub(/"/, "", name)
        if (name !~ /_median$/) next
        sub(/_median$/, "", name)
        bps = $6
        lib = ""
        if (index(name, "@")) { lib = substr(name, index(name, "@") + 1); name = substr(name, 1, index(name, "@") - 1) }
        split(name, p, "/"); cipher = p[1]; mode = p[2]; path = p[3]; shown = mode
        if (mode == "decrypt") { mode = "cfb" }       # RC4 has no modes: its one figure is in the CFB column
        if (mode == "encryptblock") next
        if (!(cipher in seen)) { seen[cipher] = 1; order[++count] = cipher }
        if (lib == "") {
            key = cipher (path == "" ? "" : " (" path ")")
            if (!(key in rowseen)) { rowseen[key] = 1; rows[cipher] = rows[cipher] SUBSEP key }
            own[key, mode] = mb(bps); if (p[2] == "decrypt") own[key, "cbc"] = "-"
        } else {
            m = (mode == "ecb") ? "cfb" : mode
            label = lib (mode == "ecb" ? " ECB" : "")
            if (bps > best[cipher, m]) { best[cipher, m] = bps; bestlib[cipher, m] = label }
            others[cipher] = others[cipher] (others[cipher] == "" ? "" : ", ") lib " " shown " " mb(bps)
        }
    }
    END {
        print "| cipher | CFB MB/s | CBC MB/s | fastest peer CFB (or ECB) | fastest peer CBC | command MB/s (CFB, 256 MiB) | peak RSS MiB |"
        print "|---|---|---|---|---|---|---|"
        for (i = 1; i <= count; ++i) {
            c = order[i]
            n = split(rows[c], keys, SUBSEP)
            for (k = 2; k <= n; ++k) {
                key = keys[k]
                pc = best[c, "cfb"] ? mb(best[c, "cfb"]) " " bestlib[c, "cfb"] : "-"
                pb = best[c, "cbc"] ? mb(best[c, "cbc"]) " " bestlib[c, "cbc"] : "-"
                opt = c
                printf "| %s | %s | %s | %s | %s | %s | %s |\n", key, own[key, "cfb"], own[key, "cbc"], pc, pb,
                       (opt in cmd) ? cmd[opt] : "-", (opt in rss) ? rss[opt] : "-"
            }
        }
        print ""
        print "All peer figures (MB/s):"
        for (i = 1; i <= count; ++i) if (others[order[i]] != "") print "- " order[i] ": " others[order[i]]
        print ""
        print "Machine file copy of the same file: " copy
    }' "$out/own.csv" "$out/peers.csv"
