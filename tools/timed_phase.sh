#!/usr/bin/env bash
# Runs one step of a build (its name, then the command) and prints its wall time and the
# CPU time (user + system) of all it ran; when HESK_PHASE_LOG names a file, appends the
# same line there. The step's exit status is the script's.
name=$1
shift
t0=$(date +%s)
status=0
"$@" || status=$?
wall=$(( $(date +%s) - t0 ))
# The second line of `times` holds the user and system time of the finished children,
# as "XmY.YYYs XmY.YYYs".
# (`times` runs in this shell, not a subshell, where the children's times start at 0.)
times_file=$(mktemp)
times > "$times_file"
cpu=$(sed -n 2p "$times_file" | awk '{
  n = 0
  for (i = 1; i <= 2; ++i) { split($i, p, "m"); sub("s", "", p[2]); n += p[1] * 60 + p[2] }
  printf "%d", n + 0.5 }')
rm -f "$times_file"
line=$(printf '%-22s %6d s wall %7d s CPU' "$name" "$wall" "$cpu")
[ "$status" = 0 ] || line="$line (failed, status $status)"
echo "== $line"
if [ -n "${HESK_PHASE_LOG:-}" ]; then
  echo "$line" >> "$HESK_PHASE_LOG"
fi
exit "$status"
