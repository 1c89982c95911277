#!/usr/bin/env bash
# Two checks of the architecture that the build runs (see ARCHITECTURE.md).
#
#   check_layering.sh includes <source dir>
#     Fails when common/, srt/ or imago/, or their tests (tests/common, tests/srt,
#     tests/imago, tests/support), include a header of an area above them or beside them.
#     common may include common/; srt common/ and srt/; imago common/ and imago/. The
#     generator of synthetic coefficient files (tools/srt_coeff_gen) and the maker of the
#     model-profile tables (tools/srt_model_profiles) sit on srt/, and the model's tests
#     may use them. The writers of AREA and GRID test files (tools/area_writer,
#     tools/grid_writer) sit on common/ alone, independent of imago/; the runtime's tests
#     and benchmarks may use them.
#     Tests may also include headers of their own folder and of tests/support; no
#     include may climb out of its folder with "..". The run
#     records (src/HeskMod_Globals) sit at the bottom of the processor: common/ only.
#
#   check_layering.sh symbols <allow-list> <library.a>...
#     Fails when a library defines a writable data symbol (nm types B b D d outside
#     .data.rel.ro) that no regular expression of the allow-list matches (the whole
#     demangled name must match). Guard variables, type information,
#     virtual tables, the iostream initialiser and the sanitizers' own symbols are not
#     module state and are passed over.
set -euo pipefail

check_includes() {
    local root=$1 bad=0
    # <folder> <allowed header prefixes>
    local rules=(
        "common|common/"
        "srt|common/ srt/"
        "imago|common/ imago/"
        "tests/support|common/"
        "tests/common|common/"
        "tests/srt|common/ srt/ srt_coeff_gen/ srt_model_profiles/"
        "tools/srt_coeff_gen|common/ srt/ srt_coeff_gen/"
        "tools/srt_model_profiles|common/ srt/ srt_model_profiles/"
        "tests/imago|common/ imago/ area_writer/ grid_writer/"
        "tools/area_writer|common/ area_writer/"
        "tools/grid_writer|common/ grid_writer/"
        "src/HeskMod_Globals|common/ HeskMod_Globals/"
    )
    # Header prefixes that name a folder of this repository (anything else in <> is a
    # system or third-party header).
    local ours='^(common|srt|imago|src|VOND|HeskMod_[A-Za-z]+|tests|app|bench|tools|examples)/'
    local rule dir allowed file line inc ok p here re_inc bracket
    re_inc='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^">]*)[">]'
    for rule in "${rules[@]}"; do
        dir=${rule%%|*}
        allowed=${rule#*|}
        [ -d "$root/$dir" ] || continue
        # One grep per folder; every line is then judged without starting a process.
        while IFS= read -r line; do
            file=${line%%:*}
            line=${line#*:}
            [[ $line =~ $re_inc ]] || continue
            bracket=${BASH_REMATCH[1]}
            inc=${BASH_REMATCH[2]}
            ok=0
            for p in $allowed; do
                [[ $inc == "$p"* ]] && ok=1
            done
            if [ $ok = 0 ] && ! [[ $inc =~ $ours || $inc == *..* ]]; then
                here=${file%/*}
                if [ "$bracket" = "<" ]; then
                    ok=1  # a system header
                elif [ -f "$here/$inc" ]; then
                    ok=1  # a header of the same folder
                elif [[ $dir == tests/* ]] && [ -f "$root/tests/support/$inc" ]; then
                    ok=1  # the shared test support
                fi
            fi
            if [ $ok = 0 ]; then
                echo "layering: ${file#"$root"/} includes \"$inc\" (${dir} may include only: ${allowed}, its own folder)" >&2
                bad=1
            fi
        done < <(grep -rHE --include='*.hpp' --include='*.cpp' --include='*.h' --include='*.cc' --include='*.inc' \
                     '^[[:space:]]*#[[:space:]]*include' "$root/$dir" || true)
    done
    return $bad
}

check_symbols() {
    local allow=$1 bad=0 lib patterns found
    shift
    patterns=$(mktemp)
    trap 'rm -f "$patterns"' RETURN
    # One regular expression per line; '#' starts a comment line, blank lines are skipped.
    grep -vE '^[[:space:]]*(#|$)' "$allow" >"$patterns" || true
    for lib in "$@"; do
        # System V format: name|value|class|type|size|line|section. Constants that need
        # a relocation (a pointer to a text, a table of them) land in .data.rel.ro and are
        # read-only once loaded: they are not state.
        found=$(nm -C --format=sysv --defined-only "$lib" 2>/dev/null |
            awk -F'|' '{ c = $3; gsub(/ /, "", c); s = $7; gsub(/^ +| +$/, "", s); n = $1; sub(/ +$/, "", n)
                         if (c ~ /^[BbDd]$/ && s !~ /^\.data\.rel\.ro/) print n }' |
            grep -vE '^(guard variable for |typeinfo |typeinfo name for |vtable for |std::__ioinit$)' |
            grep -vE '^(_*asan|__odr_asan|_*ubsan|__sancov|\.L)' |
            sort -u) || true
        [ -n "$found" ] || continue
        if [ -s "$patterns" ]; then
            found=$(grep -vxE -f "$patterns" <<<"$found" || true)
        fi
        if [ -n "$found" ]; then
            echo "mutable state: $(basename "$lib") defines writable data not in $(basename "$allow"):" >&2
            sed 's/^/    /' <<<"$found" >&2
            bad=1
        fi
    done
    return $bad
}

case "${1:-}" in
    includes) check_includes "$2" ;;
    symbols) shift; check_symbols "$@" ;;
    *) echo "usage: $0 includes <source dir> | symbols <allow-list> <library.a>..." >&2; exit 2 ;;
esac
