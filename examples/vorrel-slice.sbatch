#!/bin/bash
# One slice of a vorrel-recover search per task of a Slurm job array, over a file of hash lines:
#
#   sbatch --array=0-19 --output=out/task-%a.log examples/vorrel-slice.sbatch hashes.txt out \
#       --mask '?l?l?l?l?l?l?l?l'
#
# Task i of the array takes slice i+1 of as many as the array has tasks, with as many threads as Slurm gave
# it CPUs, and appends what it finds to OUT/found-<slice>.pot (line:passphrase, mode 0600). A task that has
# found every line cancels the rest of the array. The options after OUT are vorrel-recover's search options;
# VORREL_RECOVER names the program when it is not on PATH.
set -u
hashes=$1
out=$2
shift 2
k=$((SLURM_ARRAY_TASK_ID - ${SLURM_ARRAY_TASK_MIN:-0} + 1))
n=$SLURM_ARRAY_TASK_COUNT
"${VORREL_RECOVER:-vorrel-recover}" --hash-file "$hashes" --slice "$k/$n" --outfile "$out/found-$k.pot" \
  -j "${SLURM_CPUS_PER_TASK:-1}" --status-json "$@"
code=$?
if [ "$code" -eq 0 ]; then
  scancel "$SLURM_ARRAY_JOB_ID"
fi
exit "$code"
