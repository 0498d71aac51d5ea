#!/bin/sh
# Regenerates the expected candidates of every rule file here from `hashcat --stdout`, the independent
# oracle (Debian: apt-get install hashcat). rules/ holds the rule files Debian's hashcat-data ships
# (COPYRIGHT.rules); words.txt the tricky words they run over.
#
#   make_fixtures.sh [OUT [MASKS_OUT [ATTACKS_OUT]]]   writes OUT (default: rules.expected beside this
#                              script), MASKS_OUT (default: masks.expected), ATTACKS_OUT (attacks.expected)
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

if [ "${ONE_RULE_FILE:-}" != "" ]; then
    one_file "$ONE_RULE_FILE"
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
