#!/bin/sh
# vorrel-recover --stdout against the candidates hashcat --stdout gave, kept by DATA/make_fixtures.sh:
# every rule file in DATA/rules over DATA/words.txt (DATA/rules.expected: the same count, the same sorted
# multiset, the same lines refused), every mask of DATA/masks.cases (DATA/masks.expected), every
# combinator and hybrid attack of DATA/attacks.cases (DATA/attacks.expected) and sampled lines of the mask
# files Debian ships (DATA/shipped.expected).
#   hashcat_oracle.sh RECOVER DATA
set -eu
# The masks' ? must not match file names.
set -f
recover=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
data=$2
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
while read -r rel count hash refused; do
    "$recover" --stdout -w "$data/words.txt" --rules-file "$data/$rel" > "$work/out" 2> "$work/err" || {
        echo "FAIL $rel: exit status $?"; failed=1; continue; }
    ours_count=$(wc -l < "$work/out" | tr -d ' ')
    ours_hash=$(sort "$work/out" | sha256sum | cut -d' ' -f1)
    ours_refused=$(sed -n -E 's/^vorrel-recover: .*\.rule:([0-9]+): rule .*/\1/p' "$work/err" | tr '\n' ' ' | sed 's/ $//')
    if [ "$ours_count" != "$count" ] || [ "$ours_hash" != "$hash" ] || [ "$ours_refused" != "$refused" ]; then
        echo "FAIL $rel: $ours_count candidates (hashcat $count), sorted sha256 $ours_hash (hashcat $hash)," \
            "refused lines [$ours_refused] (hashcat [$refused])"
        failed=1
    fi
done < "$data/rules.expected"
data=$(cd "$data" && pwd)
cd "$data"
# Our candidates for the arguments against hashcat's count and hash: check COUNT HASH ARGUMENT...
check() {
    count=$1
    hash=$2
    shift 2
    "$recover" --stdout "$@" > "$work/out" 2> "$work/err" || {
        echo "FAIL $*: exit status $?: $(cat "$work/err")"; failed=1; return; }
    ours_count=$(wc -l < "$work/out" | tr -d ' ')
    ours_hash=$(sort "$work/out" | sha256sum | cut -d' ' -f1)
    if [ "$ours_count" != "$count" ] || [ "$ours_hash" != "$hash" ]; then
        echo "FAIL $*: $ours_count candidates (hashcat $count), sorted sha256 $ours_hash (hashcat $hash)"
        failed=1
    fi
}
while read -r count hash args; do
    # hashcat's mask argument is our -m; the other flags are the same.
    mask=${args##* }
    flags=${args% "$mask"}
    [ "$flags" = "$args" ] && flags=
    # shellcheck disable=SC2086 # the flags are an argument list
    check "$count" "$hash" $flags -m "$mask"
done < "$data/masks.expected"
while read -r count hash args; do
    # shellcheck disable=SC2086 # our arguments, as the fixture gives them
    check "$count" "$hash" $args
done < "$data/attacks.expected"
# The shipped mask files by sampled lines (DATA/shipped.expected): where the line's candidates start in our
# order of the whole file (our count of the lines before it), there are its first candidate, count - 1 later
# its last, and, for the lines of at most a million, between them exactly hashcat's.
hex() { od -An -tx1 | tr -d ' \n' | sed 's/0a$//'; }
while read -r rel line count first last hash; do
    offset=0
    if [ "$line" -gt 1 ]; then
        head -n $((line - 1)) "$rel" > "$work/before.hcmask"
        offset=$("$recover" --keyspace -m "$work/before.hcmask")
    fi
    ours_first=$("$recover" --stdout --skip "$offset" --limit 1 -m "$rel" | hex)
    ours_last=$("$recover" --stdout --skip $((offset + count - 1)) --limit 1 -m "$rel" | hex)
    ours_hash=-
    if [ "$hash" != - ]; then
        ours_hash=$("$recover" --stdout --skip "$offset" --limit "$count" -m "$rel" | sort | sha256sum | cut -d' ' -f1)
    fi
    if [ "$ours_first" != "$first" ] || [ "$ours_last" != "$last" ] || [ "$ours_hash" != "$hash" ]; then
        echo "FAIL $rel line $line (from candidate $offset): first $ours_first (hashcat $first), last" \
            "$ours_last (hashcat $last), sorted sha256 $ours_hash (hashcat $hash)"
        failed=1
    fi
done < "$data/shipped.expected"
# Its one line has more than 2^64 - 1 candidates, which positions cannot number: refused, with the reason.
if "$recover" --keyspace -m masks/shipped/hashcat-default.hcmask > "$work/out" 2> "$work/err" ||
    ! grep -q '2^64' "$work/err"; then
    echo "FAIL masks/shipped/hashcat-default.hcmask: not refused for its size: $(cat "$work/out" "$work/err")"
    failed=1
fi
[ "$failed" -eq 0 ] && echo "every rule file, mask, shipped mask file and attack gives hashcat's candidates"
exit "$failed"
