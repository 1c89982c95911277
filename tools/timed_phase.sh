#!/usr/bin/env bash
# Runs one step of a build (its name, then the command) and prints how long it took;
# when HESK_PHASE_LOG names a file, appends the same line there. The step's exit status
# is the script's.
name=$1
shift
t0=$(date +%s)
status=0
"$@" || status=$?
line=$(printf '%-22s %5d s' "$name" $(( $(date +%s) - t0 )))
[ "$status" = 0 ] || line="$line (failed, status $status)"
echo "== $line"
if [ -n "${HESK_PHASE_LOG:-}" ]; then
  echo "$line" >> "$HESK_PHASE_LOG"
fi
exit "$status"
