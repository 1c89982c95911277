#!/usr/bin/env bash
# The include check of check_layering.sh on a copy of the source folders: the tree as
# it stands passes, and one include against the order inside imago/, inside src/ or
# from app/ fails it with a line naming the include, as do a new module of imago/ that
# stands in no layer and a cycle inside one layer; a new type module needs no place of
# its own in the order.
#
#   check_layering_test.sh <source dir>
set -euo pipefail

src=$1
check="$src/tools/check_layering.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fresh() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree"
    cp -r "$src/app" "$src/imago" "$src/src" "$work/tree/"
}

# expect <name> <file to append to> <line appended> <text the check must print; empty:
# the check must pass>
expect() {
    local name=$1 file=$2 line=$3 text=$4 out status
    fresh
    printf '%s\n' "$line" >>"$work/tree/$file"
    status=0
    out=$(bash "$check" includes "$work/tree" 2>&1) || status=$?
    if { [ -z "$text" ] && [ "$status" = 0 ]; } ||
       { [ -n "$text" ] && [ "$status" != 0 ] && grep -qF -- "$text" <<<"$out"; }; then
        echo "ok: $name"
    else
        echo "FAILED: $name (status $status, expected ${text:+a line with: }${text:-a pass})"
        echo "$out" | sed 's/^/    /'
        failures=$((failures + 1))
    fi
}

expect "the tree as it stands" app/main.cpp '' ''
expect "imago/: a basic module includes the dispatch" imago/ImMessages.cpp '#include "imago/ImSlotDispatch.hpp"' \
    'imago/ImMessages.cpp includes "imago/ImSlotDispatch.hpp": ImSlotDispatch (type modules and dispatch) lies above ImMessages (basics)'
expect "src/: the numerics include the run" src/HeskMod_Maths/HeskMatrixOps.cpp '#include "VOND/VOND_Main_Top.hpp"' \
    'src/HeskMod_Maths/HeskMatrixOps.cpp includes "VOND/VOND_Main_Top.hpp": VOND (the run) lies above HeskMod_Maths (numerics and geometry)'
expect "app/: main includes a runtime module" app/main.cpp '#include "imago/ImProcess.hpp"' \
    'app/main.cpp includes "imago/ImProcess.hpp"'
expect "imago/: a cycle inside one layer" imago/ImByteOrder.cpp '#include "imago/ImMessages.hpp"' \
    'the includes between units of imago/ form a cycle through:'
expect "imago/: a module in no layer" imago/ImNewModule.hpp '#pragma once' \
    'imago/ImNewModule stands in no layer of the order'
expect "imago/: a new calibration type is placed by its name" imago/kb1hirs.hpp '#include "imago/ImCalContract.hpp"' ''

echo "$(( 7 - failures )) passed, $failures failed"
[ "$failures" = 0 ]
