#!/bin/sh
# vorrel-recover --stdout over every rule file in DATA/rules and DATA/words.txt against the candidates
# hashcat --stdout gave (DATA/rules.expected, made by DATA/make_fixtures.sh): the same count, the same sorted
# multiset, the same lines refused.
#   hashcat_rules.sh RECOVER DATA
set -eu
recover=$1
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
[ "$failed" -eq 0 ] && echo "every rule file gives hashcat's candidates"
exit "$failed"
