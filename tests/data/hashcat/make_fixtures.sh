#!/bin/sh
# Regenerates the expected candidates of every rule file here from `hashcat --stdout`, the independent
# oracle (Debian: apt-get install hashcat). rules/ holds the rule files Debian's hashcat-data ships
# (COPYRIGHT.rules); words.txt the tricky words they run over.
#
#   make_fixtures.sh [OUT [MASKS_OUT [ATTACKS_OUT [SHIPPED_OUT]]]]   writes OUT (default: rules.expected
#                              beside this script), MASKS_OUT (default: masks.expected), ATTACKS_OUT
#                              (attacks.expected), SHIPPED_OUT (shipped.expected)
#
# masks.cases holds hashcat -a 3 arguments, one set a line, the mask last (paths relative to this folder);
# masks.expected gets the count and sorted SHA-256 of each set's candidates (--markov-disable).
# attacks.cases holds "HASHCAT ARGUMENTS|OUR ARGUMENTS" for the combinator and hybrid attacks;
# attacks.expected the count and sorted SHA-256 of hashcat's candidates, then our arguments.
#
# Each word runs alone: over several words at once hashcat's CPU run of some rules ('d' then 'p', say)
# reads bytes a previous word left in its buffers, and its output then depends on the word order. One
# line per rule file: its path, the number of candidates, the SHA-256 of them sorted bytewise (hashcat's
# own order changes between runs; the multiset is what it promises), the line numbers it refused.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/rules.expected}
masks_out=${2:-$here/masks.expected}
attacks_out=${3:-$here/attacks.expected}
shipped_out=${4:-$here/shipped.expected}
command -v hashcat >/dev/null || { echo "make_fixtures.sh: hashcat not found" >&2; exit 77; }
export LC_ALL=C
if [ "${WORK:-}" = "" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    export HOME="$work"
else
    work=$WORK
fi
# One file per word, each ending in a line break, made once for all.
words=$(wc -l < "$here/words.txt" | tr -d ' ')
if [ "${WORK:-}" = "" ]; then
    i=0
    while IFS= read -r word; do
        printf '%s\n' "$word" > "$work/word.$i"
        i=$((i + 1))
    done < "$here/words.txt"
fi

one_file() {
    rule=$1
    rel=${rule#"$here/"}
    tmp=$work/$(echo "$rel" | tr / _)
    : > "$tmp.all"
    : > "$tmp.refused"
    j=0
    while [ "$j" -lt "$words" ]; do
        # Its refusals go to standard output too, among the candidates.
        hashcat --stdout --session "s$(echo "$rel" | cksum | cut -d' ' -f1)" -r "$rule" "$work/word.$j" \
            > "$tmp.out" 2>/dev/null || true
        grep -a -v -E '^(Skipping invalid or unsupported rule|Cannot convert rule for use on OpenCL device) in file ' \
            "$tmp.out" >> "$tmp.all" || true
        if [ "$j" -eq 0 ]; then
            grep -a -E '^(Skipping|Cannot convert) .* in file .* on line [0-9]+: ' "$tmp.out" |
                sed -E 's/.* on line ([0-9]+): .*/\1/' | tr '\n' ' ' | sed 's/ $//' > "$tmp.refused" || true
        fi
        j=$((j + 1))
    done
    count=$(wc -l < "$tmp.all" | tr -d ' ')
    hash=$(sort "$tmp.all" | sha256sum | cut -d' ' -f1)
    printf '%s %s %s %s\n' "$rel" "$count" "$hash" "$(cat "$tmp.refused")" > "$tmp.line"
}

# One sampled line of a shipped mask file: its path, line number, the number of candidates, the first and
# the last in hex (--markov-disable: each position's bytes in their order, so the first candidate takes each
# position's first byte and the last its last), and the SHA-256 of all of them sorted where there are at
# most a million ("-" where more). The count is the keyspace hashcat reports (its base words) times the
# candidates of one base word.
one_mask_line() {
    rel=$1
    line=$2
    mask=$(sed -n "${line}p" "$here/$rel")
    session="m$(printf '%s %s' "$rel" "$line" | cksum | cut -d' ' -f1)"
    hc() { hashcat --stdout -a 3 --markov-disable --session "$session" "$@"; }
    base=$(hashcat --keyspace -a 3 --markov-disable --session "$session" "$mask" 2>/dev/null | tail -n 1)
    hc --limit 1 "$mask" > "$work/$session.first" 2>/dev/null
    count=$((base * $(wc -l < "$work/$session.first")))
    first=$(head -n 1 "$work/$session.first" | od -An -tx1 | tr -d ' \n' | sed 's/0a$//')
    if [ "$count" -le 1000000 ]; then
        hc "$mask" > "$work/$session.all" 2>/dev/null
        hash=$(sort "$work/$session.all" | sha256sum | cut -d' ' -f1)
        last=$(tail -n 1 "$work/$session.all" | od -An -tx1 | tr -d ' \n' | sed 's/0a$//')
    else
        hash=-
        last=$(hc --skip $((base - 1)) --limit 1 "$mask" 2>/dev/null | tail -n 1 | od -An -tx1 | tr -d ' \n' |
            sed 's/0a$//')
    fi
    rm -f "$work/$session.first" "$work/$session.all"
    printf '%s %s %s %s %s %s\n' "$rel" "$line" "$count" "$first" "$last" "$hash" > "$work/$session.line"
}

if [ "${ONE_RULE_FILE:-}" != "" ]; then
    one_file "$ONE_RULE_FILE"
    exit 0
fi
if [ "${ONE_MASK_LINE:-}" != "" ]; then
    # shellcheck disable=SC2086 # the path and the line number
    one_mask_line $ONE_MASK_LINE
    exit 0
fi
find "$here/rules" -name '*.rule' | sort > "$work/list"
# Four at a time: a hashcat start takes most of a second.
xargs -P 4 -I{} env ONE_RULE_FILE={} WORK="$work" "$0" < "$work/list"
while read -r rule; do
    rel=${rule#"$here/"}
    cat "$work/$(echo "$rel" | tr / _).line"
done < "$work/list" > "$out"

cd "$here"
# The masks' ? must not match file names.
set -f
while IFS= read -r args; do
    # shellcheck disable=SC2086 # the line is the argument list
    hashcat --stdout -a 3 --markov-disable --session masks $args > "$work/mask.out" 2>/dev/null
    printf '%s %s %s\n' "$(wc -l < "$work/mask.out" | tr -d ' ')" \
        "$(sort "$work/mask.out" | sha256sum | cut -d' ' -f1)" "$args"
done < "$here/masks.cases" > "$masks_out"
while IFS='|' read -r theirs ours; do
    # shellcheck disable=SC2086 # the line is the argument list
    hashcat --stdout --markov-disable --session attacks $theirs > "$work/attack.out" 2>/dev/null
    printf '%s %s %s\n' "$(wc -l < "$work/attack.out" | tr -d ' ')" \
        "$(sort "$work/attack.out" | sha256sum | cut -d' ' -f1)" "$ours"
done < "$here/attacks.cases" > "$attacks_out"
# The large mask files Debian ships (masks/shipped), too many candidates to list: eight lines of each, the
# first, the last and six spread between, and the file whose one line has more than 2^64 candidates left
# out (vorrel-recover refuses it).
set +f
for file in "$here"/masks/shipped/*.hcmask; do
    rel=${file#"$here/"}
    lines=$(wc -l < "$file" | tr -d ' ')
    [ "$lines" -gt 1 ] || continue
    k=0
    while [ "$k" -lt 8 ]; do
        echo "$rel $((1 + k * (lines - 1) / 7))"
        k=$((k + 1))
    done
done > "$work/mask-lines"
set -f
xargs -P 4 -I{} env ONE_MASK_LINE={} WORK="$work" "$here/$(basename "$0")" < "$work/mask-lines"
while read -r rel line; do
    cat "$work/m$(printf '%s %s' "$rel" "$line" | cksum | cut -d' ' -f1).line"
done < "$work/mask-lines" > "$shipped_out"
