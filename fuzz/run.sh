#!/usr/bin/env bash
# Replays each target's checked-in corpus, then fuzzes it with a fixed seed for a fixed time (all targets at
# once). Fails on any crash, leak, timeout or broken property. New inputs and crash files go to the build
# folder, never into fuzz/corpus; copy a crash there by hand once it is fixed.
#   fuzz/run.sh [build-folder] [seconds per target]     (defaults: build-fuzz 60)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-60}
targets=(base64 decrypt_run passphrase cipher_init candidates)
common=(-seed=1 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
# Long enough for every field and a passphrase past the 4096-byte buffer of the standard input reader.
max_len() { case $1 in passphrase) echo 12000 ;; *) echo 4096 ;; esac; }

mkdir -p "$build/fuzz-work"
for t in "${targets[@]}"; do
  echo "== fuzz $t: replay fuzz/corpus/$t"
  log="$build/fuzz-work/replay-$t.log"
  if ! "$build/fuzz/fuzz_$t" -runs=0 "${common[@]}" -max_len="$(max_len "$t")" "fuzz/corpus/$t" >"$log" 2>&1; then
    tail -n 60 "$log"
    exit 1
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE' "$log"
done

pids=()
for t in "${targets[@]}"; do
  work="$build/fuzz-work/$t"
  rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
  "$build/fuzz/fuzz_$t" "${common[@]}" -max_len="$(max_len "$t")" -max_total_time="$seconds" \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "fuzz/corpus/$t" >"$work/log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then status=ok; else status=FAILED; failed=1; fi
  work="$build/fuzz-work/$t"
  echo "== fuzz $t for ${seconds}s: $status"
  grep -E '^#[0-9]+[[:space:]]+DONE|^stat::number_of_executed_units|^Done ' "$work/log" || true
  if [ "$status" = FAILED ]; then tail -n 60 "$work/log"; ls -l "$work/artifacts"; fi
done
exit "$failed"
