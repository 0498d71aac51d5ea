#!/usr/bin/env bash
# Measures vorrel-recover's RC4 mode rule on this machine's own files: text (licences, documentation,
# sources), binary (executables and libraries) and compressed (gzip and xz files), and prints the table the
# README quotes. Usage: bench/rc4_choice.sh [bench-build-dir] [samples per kind]
# The build needs -DVORREL_BENCH=ON (target rc4_choice_bench).
set -euo pipefail
build=${1:-build-bench}
samples=${2:-2000}
program=$build/bench/rc4_choice_bench
[ -x "$program" ] || { echo "build $program first: cmake -B $build -DVORREL_BENCH=ON && cmake --build $build --target rc4_choice_bench" >&2; exit 2; }
# head ends each list early; the finds it cuts short are no failure.
{
    set +o pipefail
    find /usr/share/common-licenses /usr/share/doc /usr/include -type f \
        \( -name 'copyright' -o -name '*.h' -o -name 'README*' -o -name 'GPL*' -o -name '*.txt' \) -size +1k \
        2>/dev/null | head -3000 | sed 's/^/text\t/'
    find /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -size +4k 2>/dev/null | head -1000 | sed 's/^/binary\t/'
    find /usr/share/doc /usr/share/man -type f \( -name '*.gz' -o -name '*.xz' \) -size +1k 2>/dev/null \
        | head -3000 | sed 's/^/compressed\t/'
} | "$program" "$samples"
