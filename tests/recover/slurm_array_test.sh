#!/usr/bin/env bash
# A real Slurm job array over hash lines on a single node this script starts (munged, slurmctld, slurmd with
# a slurm.conf it writes), each task one slice of the search through examples/vorrel-slice.sbatch:
#   1. four slices of a small mask all run to their ends, only the right one finds the passphrase, and
#      together they try every candidate once;
#   2. four slices of a large mask: the task that finds the passphrase cancels the others (scancel), which
#      stop where they are.
# Needs root and Debian's slurm-wlm and munge; without them, or when the daemons do not start, it says so
# and skips. Stops every daemon it started. Usage: slurm_array_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
skip() {
  echo "SKIP: slurm array test: $*"
  exit 0
}
fail() {
  echo "FAIL: slurm array test: $*"
  for log in "$work"/*.log; do
    echo "--- $log"
    tail -n 20 "$log"
  done
  exit 1
}
[ "$(id -u)" -eq 0 ] || skip "needs root to start munged and slurmd"
for tool in munged slurmctld slurmd sbatch squeue sinfo scancel; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing (apt-get install slurm-wlm munge)"
done

work=$(mktemp -d /tmp/vorrel-slurm.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  # Only the daemons this script started, by their process ids.
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# munge with its own key and socket.
mkdir -p "$work/munge"
chmod 711 "$work/munge"
dd if=/dev/urandom of="$work/munge/key" bs=1024 count=1 status=none
chmod 400 "$work/munge/key"
munged -F --force --socket="$work/munge/socket" --key-file="$work/munge/key" --pid-file="$work/munge/pid" \
  --seed-file="$work/munge/seed" --log-file="$work/munged.log" >"$work/munged.out" 2>&1 &
pids+=($!)

node=$(hostname -s)
cpus=$(nproc)
port=$((20000 + RANDOM % 20000))
mkdir -p "$work/state" "$work/spool" "$work/out"
cat >"$work/slurm.conf" <<CONF
ClusterName=vorreltest
SlurmctldHost=$node(127.0.0.1)
SlurmUser=root
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
MpiDefault=none
SwitchType=switch/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
ReturnToService=2
KillWait=5
SlurmdParameters=config_overrides
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP OverSubscribe=FORCE:4
CONF
export SLURM_CONF=$work/slurm.conf
for _ in $(seq 50); do [ -S "$work/munge/socket" ] && break; sleep 0.1; done
[ -S "$work/munge/socket" ] || skip "munged did not start ($(tail -n 3 "$work/munged.log" 2>/dev/null))"
slurmctld -D -c -f "$work/slurm.conf" >"$work/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$work/slurm.conf" >"$work/slurmd.out" 2>&1 &
pids+=($!)
state=
for _ in $(seq 100); do
  state=$(sinfo -h -o %T 2>/dev/null | head -n 1 || true)
  [ "$state" = idle ] && break
  sleep 0.2
done
[ "$state" = idle ] || skip "the single-node Slurm did not come up (node state '$state'; $(tail -n 3 "$work/slurmctld.log" 2>/dev/null))"
echo "single-node Slurm up: $node, $cpus CPUs"

recover=$build/vorrel-recover
export VORREL_RECOVER=$recover
# The letters of a candidate of ?l?l...?d masks, worked out here: position -> string, last position fastest.
spell() { # position letters digits
  local p=$1 s= i
  for ((i = 0; i < $3; i++)); do s=$((p % 10))$s; p=$((p / 10)); done
  local letters=abcdefghijklmnopqrstuvwxyz
  for ((i = 0; i < $2; i++)); do s=${letters:$((p % 26)):1}$s; p=$((p / 26)); done
  printf '%s' "$s"
}
make_hashes() { # name passphrase
  printf 'a letter kept for years\n' >"$work/$1"
  printf '%s\n' "$2" | "$build/vorrel-encrypt" "$work/$1" /des /cbc >/dev/null
  "$recover" --extract "$work/$1.enc" >"$work/$1.hashes"
}
# Waits for the array to leave the queue; fails after the given seconds.
wait_array() { # job seconds
  local until=$((SECONDS + $2))
  while [ -n "$(squeue -h -j "$1" 2>/dev/null || true)" ]; do
    [ "$SECONDS" -lt "$until" ] || fail "array $1 still queued after $2 s"
    sleep 0.5
  done
}
final_status() { grep '^{"status"' "$1" | tail -n 1; }
field() { sed -n "s/.*\"$2\":\\([0-9a-z\"]*\\).*/\\1/p" <<<"$1"; }

# 1. ?l?l?l?d is 175760 candidates; slice 3 of 4 holds 87880 to 131819, and position 100000 in it. A second
# line that no candidate opens keeps every slice running to its end: none finds every line, none cancels.
secret=$(spell 100000 3 1)
[ "$secret" = ouq0 ] || fail "spell gave '$secret'"
make_hashes small.txt "$secret"
make_hashes never.txt "in no mask"
cat "$work/small.txt.hashes" "$work/never.txt.hashes" >"$work/both.hashes"
mkdir -p "$work/out/small"
job=$(sbatch --parsable --array=0-3 --output="$work/out/small/task-%a.log" "$here/examples/vorrel-slice.sbatch" \
  "$work/both.hashes" "$work/out/small" --mask '?l?l?l?d' --option /des --cbc)
wait_array "$job" 90
next=0
tried=0
for task in 0 1 2 3; do
  log=$work/out/small/task-$task.log
  [ -f "$log" ] || fail "slice $((task + 1)) did not run"
  status=$(final_status "$log")
  [ -n "$status" ] || fail "slice $((task + 1)) gave no status: $(cat "$log")"
  first=$(field "$status" first)
  end=$(field "$status" end)
  [ "$first" = "$next" ] || fail "slice $((task + 1)) starts at $first, not $next"
  next=$end
  [ "$(field "$status" status)" = '"exhausted"' ] || fail "slice $((task + 1)): $status"
  tried=$((tried + $(field "$status" tried)))
  if [ "$task" = 2 ]; then
    [ "$(field "$status" found)" = 1 ] || fail "slice 3 did not find it: $status"
    grep -q "passphrase found (candidate 100001)" "$log" || fail "slice 3 names no candidate 100001"
  else
    [ "$(field "$status" found)" = 0 ] || fail "slice $((task + 1)) found something: $status"
    [ ! -s "$work/out/small/found-$((task + 1)).pot" ] || fail "slice $((task + 1)) wrote a find"
  fi
done
[ "$next" = 175760 ] || fail "the slices end at $next"
[ "$tried" = 175760 ] || fail "the slices tried $tried"
expected="$(cat "$work/small.txt.hashes"):$secret"
[ "$(cat "$work/out/small/found-3.pot")" = "$expected" ] || fail "found-3.pot: $(cat "$work/out/small/found-3.pot")"
[ "$(stat -c %a "$work/out/small/found-3.pot")" = 600 ] || fail "found-3.pot is not 0600"
echo "array $job: 4 slices ran, slice 3 found $secret"

# 2. ?l^7 is 8031810176 candidates, far more than a minute's work a slice: slice 1 finds position 5000 at
# once and cancels the others, which stop where they are.
secret=$(spell 5000 7 0)
make_hashes large.txt "$secret"
mkdir -p "$work/out/large"
started=$SECONDS
job=$(sbatch --parsable --array=0-3 --output="$work/out/large/task-%a.log" "$here/examples/vorrel-slice.sbatch" \
  "$work/large.txt.hashes" "$work/out/large" --mask '?l?l?l?l?l?l?l' --option /des --cbc)
wait_array "$job" 90
expected="$(cat "$work/large.txt.hashes"):$secret"
[ "$(cat "$work/out/large/found-1.pot" 2>/dev/null)" = "$expected" ] || fail "slice 1 did not find $secret"
stopped=0
for task in 1 2 3; do
  log=$work/out/large/task-$task.log
  [ ! -s "$work/out/large/found-$((task + 1)).pot" ] || fail "slice $((task + 1)) found something"
  # A slice that had started was stopped by the cancel, and says where it would resume.
  if [ -f "$log" ] && grep -q '^{"status"' "$log"; then
    [ "$(field "$(final_status "$log")" status)" = '"stopped"' ] || fail "slice $((task + 1)) was not stopped"
    grep -q "resume with --slice $((task + 1))/4 --skip " "$log" || fail "slice $((task + 1)) gave no resume"
    stopped=$((stopped + 1))
  fi
done
echo "array $job: slice 1 found $secret; the rest cancelled after $((SECONDS - started)) s, $stopped of them stopped while running"
echo "slurm array test: passed"
