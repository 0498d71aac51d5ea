#!/bin/sh
# vorrel-recover --stdout against the candidates hashcat --stdout gave, kept by DATA/make_fixtures.sh:
# every rule file in DATA/rules over DATA/words.txt (DATA/rules.expected: the same count, the same sorted
# multiset, the same lines refused) and every mask of DATA/masks.cases (DATA/masks.expected).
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
while read -r count hash args; do
    # hashcat's mask argument is our -m; the other flags are the same.
    mask=${args##* }
    flags=${args% "$mask"}
    [ "$flags" = "$args" ] && flags=
    # shellcheck disable=SC2086 # the flags are an argument list
    "$recover" --stdout $flags -m "$mask" > "$work/out" 2> "$work/err" || {
        echo "FAIL $args: exit status $?: $(cat "$work/err")"; failed=1; continue; }
    ours_count=$(wc -l < "$work/out" | tr -d ' ')
    ours_hash=$(sort "$work/out" | sha256sum | cut -d' ' -f1)
    if [ "$ours_count" != "$count" ] || [ "$ours_hash" != "$hash" ]; then
        echo "FAIL $args: $ours_count candidates (hashcat $count), sorted sha256 $ours_hash (hashcat $hash)"
        failed=1
    fi
done < "$data/masks.expected"
[ "$failed" -eq 0 ] && echo "every rule file and mask gives hashcat's candidates"
exit "$failed"
