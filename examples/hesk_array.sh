#!/bin/bash
#SBATCH --job-name=hesk
#SBATCH --chdir=/data/hesk_runs       # where the tasks run and the log names start
#SBATCH --mem=2500M                   # a full disk peaks at about 1.7 GB
#SBATCH --output=logs/hesk_%A_%a.log  # standard output and error in one file
#
# One task of an array job: the job file named on line SLURM_ARRAY_TASK_ID of jobs.txt
# (blank lines skipped), in the task's working directory, is run by the processor
# (VOND_HESK, else /opt/hesk/build/vond_hesk). The processor takes the shell's place
# (exec), so the task's exit status is the processor's and a cancel's signals reach it
# alone: a run that has begun appending its image to the radiance-bias history finishes
# and ends 0, and the task is reported as such, not as cancelled.

task=${SLURM_ARRAY_TASK_ID:-}
if ! [[ $task =~ ^[0-9]{1,9}$ ]] || ((10#$task < 1)); then
    echo "hesk_array.sh: SLURM_ARRAY_TASK_ID is \"$task\", not a task number from 1 (submit with sbatch --array)" >&2
    exit 1
fi
job=$(grep '[^[:space:]]' jobs.txt | sed -n "$((10#$task))p")
if [ -z "$job" ]; then
    echo "hesk_array.sh: jobs.txt names no job for task $task" >&2
    exit 1
fi
exec "${VOND_HESK:-/opt/hesk/build/vond_hesk}" <<<"$job"
