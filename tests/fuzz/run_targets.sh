#!/bin/bash
# Runs fuzz targets of build-fuzz side by side and summarises them (make fuzz).
#
#   run_targets.sh FUZZ_DIR JOBS "LIBFUZZER OPTIONS" TARGET...
#
# Each target runs on its seed corpus (tests/fuzz/corpus/<target>) and the inputs found
# before (FUZZ_DIR/corpus/<target>), at most JOBS at a time, its output in
# FUZZ_DIR/fuzz_<target>.log and its findings in FUZZ_DIR/crashes/<target>/. An
# undefined-behaviour report ends a target like any other sanitizer report. Afterwards
# every target gets its last status line (executions, rate) and its findings; the exit
# status is 1 when any target failed or left a finding.
set -u
dir=$1
jobs=$2
options=$3
shift 3
src=$(cd "$(dirname "$0")" && pwd)

run_one() {
    local t=$1
    mkdir -p "$dir/corpus/$t" "$dir/crashes/$t"
    # shellcheck disable=SC2086 # the options are separate words
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 LSAN_OPTIONS=suppressions=$src/lsan_netcdf.supp \
        "$dir/fuzz_$t" $options -artifact_prefix="$dir/crashes/$t/" \
        "$dir/corpus/$t" "$src/corpus/$t" >"$dir/fuzz_$t.log" 2>&1
    echo $? >"$dir/fuzz_$t.status"
}
export -f run_one
export dir options src

printf '%s\n' "$@" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

failed=""
for t in "$@"; do
    echo "== fuzz_$t"
    grep -E "^#[0-9]+: " "$dir/fuzz_$t.log" | tail -1
    grep -E "^(SUMMARY|==[0-9]+== ?ERROR)|runtime error" "$dir/fuzz_$t.log" | sort -u
    bad=0
    [ "$(cat "$dir/fuzz_$t.status" 2>/dev/null)" = 0 ] || bad=1
    if [ -n "$(ls -A "$dir/crashes/$t")" ]; then
        ls "$dir/crashes/$t" | sed "s|^|   $dir/crashes/$t/|"
        bad=1
    fi
    [ $bad = 1 ] && failed="$failed $t"
done
if [ -n "$failed" ]; then
    echo "Fuzz targets with findings:$failed (logs: $dir/fuzz_<target>.log)"
    exit 1
fi
