#!/usr/bin/env bash
# The GNU parallel recipe of the README, with several local job slots: one vorrel-recover per slice of a
# hash-line search, results gathered from the slices' outfiles.
#   1. eight slices of a small mask in four slots all run; only slice 6 finds the passphrase, and together
#      they try every candidate once;
#   2. --halt now,success=1 over a large mask: slice 1 finds it and parallel stops the other slices.
# Skips (exit 77) where GNU parallel is not installed. Usage: parallel_slices_test.sh BIN_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
command -v parallel >/dev/null 2>&1 || {
  echo "SKIP: GNU parallel is not installed (apt-get install parallel)"
  exit 77
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() {
  echo "FAIL: $*"
  exit 1
}
export PATH=$bin:$PATH

# ?l?l?l?d: 175760 candidates; slice 6 of 8 is 109850 to 131819, and "rbc7" is 17*6760 + 1*260 + 2*10 + 7
# = 114927 (r, b, c are letters 17, 1, 2).
printf 'a letter kept for years\n' >letter.txt
printf 'rbc7\n' | vorrel-encrypt letter.txt /des /cbc >/dev/null
vorrel-recover --extract letter.txt.enc >hashes.txt

parallel --will-cite -j 4 --joblog jobs.log \
  "vorrel-recover --hash-file hashes.txt --mask '?l?l?l?d' --option /des --cbc --slice {}/8 -j 1 \
   --outfile found-{}.pot --status-json 2>status-{}.jsonl" ::: 1 2 3 4 5 6 7 8 >out.txt || true
[ "$(tail -n +2 jobs.log | wc -l)" = 8 ] || fail "not every slice ran: $(cat jobs.log)"
next=0
tried=0
for k in 1 2 3 4 5 6 7 8; do
  status=$(grep '^{"status"' "status-$k.jsonl" | tail -n 1)
  first=$(sed -n 's/.*"first":\([0-9]*\).*/\1/p' <<<"$status")
  end=$(sed -n 's/.*"end":\([0-9]*\).*/\1/p' <<<"$status")
  [ "$first" = "$next" ] || fail "slice $k starts at $first, not $next"
  next=$end
  if [ "$k" = 6 ]; then
    grep -q '"status":"found"' <<<"$status" || fail "slice 6: $status"
  else
    grep -q '"status":"exhausted"' <<<"$status" || fail "slice $k: $status"
    tried=$((tried + $(sed -n 's/.*"tried":\([0-9]*\).*/\1/p' <<<"$status")))
    [ ! -s "found-$k.pot" ] || fail "slice $k found something"
  fi
done
[ "$next" = 175760 ] || fail "the slices end at $next"
[ "$tried" = $((175760 - 21970)) ] || fail "the other slices tried $tried"
[ "$(cat found-*.pot)" = "$(cat hashes.txt):rbc7" ] || fail "gathered: $(cat found-*.pot)"
grep -q "found 1 of 1 hash lines" out.txt || fail "no slice reported the find"
echo "8 slices in 4 slots: slice 6 found rbc7"

# ?l^7: slices of a billion candidates each; "aaaahki" is position 7*676 + 10*26 + 8 = 5000, in slice 1.
rm -f found-*.pot
printf 'a second letter\n' >second.txt
printf 'aaaahki\n' | vorrel-encrypt second.txt /des /cbc >/dev/null
vorrel-recover --extract second.txt.enc >second.hashes
started=$SECONDS
parallel --will-cite -j 4 --halt now,success=1 \
  "vorrel-recover --hash-file second.hashes --mask '?l?l?l?l?l?l?l' --option /des --cbc --slice {}/8 -j 1 \
   --outfile found-{}.pot" ::: 1 2 3 4 5 6 7 8 >out2.txt 2>&1 || true
[ "$(cat found-*.pot)" = "$(cat second.hashes):aaaahki" ] || fail "gathered: $(cat found-*.pot 2>/dev/null)"
[ $((SECONDS - started)) -lt 60 ] || fail "the other slices were not stopped"
echo "halt on success: slice 1 found aaaahki, the others stopped after $((SECONDS - started)) s"
echo "parallel slices: passed"
