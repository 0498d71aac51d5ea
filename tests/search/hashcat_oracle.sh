#!/bin/sh
# vorrel-recover --stdout against the candidates hashcat --stdout gave, kept by DATA/make_fixtures.sh:
# every rule file in DATA/rules over DATA/words.txt (DATA/rules.expected: the same count, the same sorted
# multiset, the same lines refused), every mask of DATA/masks.cases (DATA/masks.expected) and every
# combinator and hybrid attack of DATA/attacks.cases (DATA/attacks.expected).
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
[ "$failed" -eq 0 ] && echo "every rule file, mask and attack gives hashcat's candidates"
exit "$failed"
