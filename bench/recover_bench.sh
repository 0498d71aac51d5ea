#!/usr/bin/env bash
# vorrel-recover against one run of vorrel-identify or vorrel per file:
#   1. identifying 10 000 files with 5 candidate passphrases (vorrel-recover --dry-run, against
#      vorrel-identify once per file and candidate);
#   2. recovering a tree of 1 000 small files (against vorrel once per file, told the option, and against
#      vorrel-identify then vorrel per file).
# Usage: bench/recover_bench.sh [build-dir] [identify-files] [recover-files] [baseline-files]
# The per-file loops are timed over the first baseline-files files (default 1000; 10000 times them all)
# and scaled up, since 50 000 process starts take minutes; the scaled figure is marked.
set -euo pipefail
build=${1:-build}
identify_files=${2:-10000}
recover_files=${3:-1000}
baseline_files=${4:-1000}
for tool in vorrel vorrel-encrypt vorrel-identify vorrel-recover; do
    [ -x "$build/$tool" ] || { echo "build $build/$tool first" >&2; exit 2; }
done
bin=$(cd "$build" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vorrel-recover-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
options="/blowfish /cast128 /cast256 /des /3des /gost /ice /thinice /ice2 /mars /misty1 /rc2 /rc4 /rc5 /rijndael /twofish"
right='the right one'
printf 'wrong 1\nwrong 2\nwrong 3\nwrong 4\n%s\n' "$right" > "$work/pp5.txt"
printf '%s\n' "$right" > "$work/pp1.txt"

now() { date +%s.%N; }
seconds() { awk "BEGIN{printf \"%.2f\", $2 - $1}"; }
row() { printf '| %s | %s | %s s | %s files/s |\n' "$1" "$2" "$3" "$(awk "BEGIN{printf \"%.0f\", $2 / $3}")"; }

# One encrypted file per option and mode, then copies of them under nested folders.
make_tree() {  # folder count size
    local folder=$1 count=$2 size=$3 n=0
    local seeds="$work/seeds-$size"
    mkdir -p "$seeds"
    for option in $options; do
        for mode in cfb cbc; do
            head -c "$size" /usr/share/common-licenses/GPL-3 > "$seeds/${option#/}-$mode.txt"
            local cbc=()
            [ "$mode" = cbc ] && cbc=(/cbc)
            printf '%s\n' "$right" | "$bin/vorrel-encrypt" "$seeds/${option#/}-$mode.txt" "$option" "${cbc[@]}" >/dev/null
            rm "$seeds/${option#/}-$mode.txt"
        done
    done
    local seeds_list=("$seeds"/*.enc)
    while [ "$n" -lt "$count" ]; do
        local sub="$folder/d$((n / 100))"
        mkdir -p "$sub"
        local seed=${seeds_list[$((n % ${#seeds_list[@]}))]}
        cp "$seed" "$sub/f$n-$(basename "$seed")"
        n=$((n + 1))
    done
}

echo "== identification: $identify_files files, 5 candidates (the right one last), $cores cores"
make_tree "$work/id" "$identify_files" 2000
echo "| run | files | time | rate |"
echo "|---|---|---|---|"
for jobs in 1 "$cores"; do
    start=$(now)
    "$bin/vorrel-recover" -n -r -j "$jobs" --passphrase-file="$work/pp5.txt" "$work/id" > "$work/id.out" || true
    end=$(now)
    grep -q "^would recover $identify_files, " "$work/id.out" || { grep "^would recover" "$work/id.out" >&2; exit 1; }
    row "vorrel-recover -n -j $jobs" "$identify_files" "$(seconds "$start" "$end")"
done
mapfile -t id_files < <(find "$work/id" -name '*.enc' | sort | head -n "$baseline_files")
start=$(now)
for f in "${id_files[@]}"; do
    for p in 'wrong 1' 'wrong 2' 'wrong 3' 'wrong 4' "$right"; do
        printf '%s\n' "$p" | "$bin/vorrel-identify" "$f" > /dev/null 2>&1 || true
    done
done
end=$(now)
t=$(seconds "$start" "$end")
row "vorrel-identify per file and candidate (${#id_files[@]} files)" "${#id_files[@]}" "$t"
if [ "${#id_files[@]}" -lt "$identify_files" ]; then
    scaled=$(awk "BEGIN{printf \"%.2f\", $t * $identify_files / ${#id_files[@]}}")
    row "... scaled to $identify_files files" "$identify_files" "$scaled"
fi

echo
echo "== recovery: $recover_files files of 4 KiB, one passphrase, $cores cores"
make_tree "$work/rec" "$recover_files" 4096
echo "| run | files | time | rate |"
echo "|---|---|---|---|"
for jobs in 1 "$cores"; do
    rm -rf "$work/out"
    start=$(now)
    "$bin/vorrel-recover" -r -j "$jobs" --passphrase-file="$work/pp1.txt" -o "$work/out" "$work/rec" > "$work/rec.out" || true
    end=$(now)
    grep -q "^recovered $recover_files, " "$work/rec.out" || { tail -1 "$work/rec.out" >&2; exit 1; }
    row "vorrel-recover -j $jobs" "$recover_files" "$(seconds "$start" "$end")"
done
mapfile -t rec_files < <(find "$work/rec" -name '*.enc' | sort | head -n "$baseline_files")
option_of() {  # the option and mode from the seed's name: f12-rc4-cbc.txt.enc
    local name=${1##*/} option mode
    name=${name#*-}
    option=/${name%%-*}
    mode=${name#*-}
    mode=${mode%%.*}
    if [ "$mode" = cbc ]; then echo "$option /cbc"; else echo "$option"; fi
}
start=$(now)
for f in "${rec_files[@]}"; do
    # shellcheck disable=SC2046  # option and mode are two words
    printf '%s\n' "$right" | "$bin/vorrel" "$f" $(option_of "$f") > /dev/null
done
end=$(now)
row "vorrel per file, told the option (${#rec_files[@]} files)" "${#rec_files[@]}" "$(seconds "$start" "$end")"
# Each loop must have written every output, or its time means nothing.
outputs() { find "$work/rec" -type f ! -name '*.enc' | wc -l; }
[ "$(outputs)" -eq "${#rec_files[@]}" ] || { echo "vorrel wrote $(outputs) of ${#rec_files[@]} outputs" >&2; exit 1; }
find "$work/rec" -type f ! -name '*.enc' -delete
start=$(now)
for f in "${rec_files[@]}"; do
    line=$(printf '%s\n' "$right" | "$bin/vorrel-identify" "$f" | sed -n 2p)
    # shellcheck disable=SC2046,SC2086  # the printed command line is split as the shell would
    printf '%s\n' "$right" | "$bin/vorrel" "$f" ${line#vorrel * } > /dev/null
done
end=$(now)
row "vorrel-identify then vorrel per file (${#rec_files[@]} files)" "${#rec_files[@]}" "$(seconds "$start" "$end")"
[ "$(outputs)" -eq "${#rec_files[@]}" ] || { echo "vorrel-identify and vorrel wrote $(outputs) of ${#rec_files[@]} outputs" >&2; exit 1; }
