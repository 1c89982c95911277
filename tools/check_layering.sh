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
#     tools/grid_writer) sit on common/ alone, independent of imago/ (as does tools/area_seeds,
#     the maker of the AREA fuzz seeds, on the AREA writer); the runtime's tests
#     and benchmarks may use them.
#     Tests may also include headers of their own folder and of tests/support; no
#     include may climb out of its folder with "..". The run
#     records (src/HeskMod_Globals) sit at the bottom of the processor: common/ only.
#     app/ includes the main routine and the runtime's start-up, nothing else.
#     Inside src/ the folders, and inside imago/ the modules, keep the orders written
#     below (SRC_ORDER, IMAGO_ORDER): no include of a higher layer, no cycle, every
#     folder or module placed in a layer.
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
        "tools/area_seeds|common/ area_writer/"
        "tools/grid_writer|common/ grid_writer/"
        "src/HeskMod_Globals|common/ HeskMod_Globals/"
        "app|VOND/VOND_Main_Top.hpp imago/iminit.hpp"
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

# The order of the processor's folders, bottom first. A folder of src/ may include its
# own folder and the folders of its layer and the layers below; no two folders include
# each other, directly or through others.
SRC_ORDER=(
    "records and services: HeskMod_Globals HeskMod_ErrorHandler HeskMod_SystemTools"
    "numerics and geometry: HeskMod_Maths HeskMod_Misc"
    "physics, profiles and tables: HeskMod_Physics HeskMod_Profiles HeskMod_Emissivity HeskMod_Initialize HeskMod_DataReaders HeskMod_Bayesian"
    "the pixel record's loaders: HeskMod_ProcessImagery"
    "radiative transfer: HeskMod_RTM"
    "clean-up: HeskMod_CleanUp"
    "the run: VOND"
)

# The order of the image-file runtime's modules (a header/source pair of one name),
# bottom first. A module of imago/ may include the modules of its layer and the layers
# below; no two modules include each other, directly or through others. Where a lower
# module must call a higher one, the lower header declares that routine once more
# ("Up the order" in ARCHITECTURE.md). A name with a '*' stands for every module it
# matches (the calibration types kb1*, the navigation types nv1*), so a type that lands
# needs no line here.
IMAGO_ORDER=(
    "basics: ImByteOrder ImAreaFormat ImRdaBlock ImProcess ImStartup ImUserCommon ImMessages ImTextUtil ImHandles ImTokenConv retcode"
    "names, files and dates: ImDateTime ImFileNames ImFileCache ImSharedUtil ImBitTextDay ImNumberText ImStringTable"
    "command line and session: ImSession ImFrames ImRuntimeUtil ImCmdModel ImCmdParse ImArgMessages ImArgFetch ImKeyValid ImGlobalKeys ImTransport ImOldKeys ImDefaultFiles ImGraphics"
    "remote data: ImTunnels ImRdaClient ImRdaAccess ImRdaServer ImTextRequests"
    "AREA and GRID access: ImAreaAccess ImAreaAux ImGridFiles ImHeldArea"
    "navigation and calibration support: ImEarthSun ImFixedGrid ImNavContract ImGms5Core ImIrBands ImCalTables ImCalTokens ImCalCurves ImCalSupport ImCalContract ImCalTableBlock ImCalMicrowave ImSlotRow"
    "planetary navigation: ImVecRotate ImPointVector ImDateStamp ImPlanet ImBrouwer ImScanGeom ImLocus ImPlanetNav"
    "type modules and dispatch: kb1* nv1* ImSlotDispatch"
    "start-up: special ImCommands iminit"
)

# check_order <root> <area> <unit kind> <order array name>
#   Every source file of <root>/<area> belongs to a unit: its folder below <area>
#   ("folder") or its module, the header/source pair of one name ("module"). Every unit
#   stands in exactly one layer of the order. An include of a unit of the same area must
#   not reach a higher layer, and the units' includes must form no cycle.
check_order() {
    local root=$1 area=$2 kind=$3
    local -n order=$4
    local -A layer_of=() name_of=()
    local -a patterns=()
    local bad=0 i entry unit file rel own target inc line edges="" loop REPLY
    local re_inc='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)"'
    for i in "${!order[@]}"; do
        entry=${order[$i]}
        for unit in ${entry#*:}; do
            if [[ $unit == *'*'* ]]; then
                patterns+=("$i|$unit")
                continue
            fi
            if [ -n "${layer_of[$unit]:-}" ]; then
                echo "layering: $area/$unit stands in two layers of the order" >&2
                bad=1
            fi
            layer_of[$unit]=$i
            name_of[$unit]=${entry%%:*}
        done
    done
    unit_of() {  # REPLY = the unit of a path below the area, or of an included header
        if [ "$kind" = folder ]; then
            REPLY=${1%%/*}
        else
            REPLY=${1##*/}
            REPLY=${REPLY%.*}
        fi
    }
    # Every unit on disk stands in the order (by name, or by a pattern that places it),
    # and every unit the order names is on disk.
    local -A on_disk=()
    local p
    while IFS= read -r rel; do
        unit_of "${rel#./}"
        on_disk[$REPLY]=1
        [ -n "${layer_of[$REPLY]:-}" ] && continue
        for p in "${patterns[@]}"; do
            # shellcheck disable=SC2053  # the pattern is meant to match
            if [[ $REPLY == ${p#*|} ]]; then
                layer_of[$REPLY]=${p%%|*}
                name_of[$REPLY]=${order[${p%%|*}]%%:*}
                break
            fi
        done
    done < <(cd "$root/$area" && find . -type f \( -name '*.hpp' -o -name '*.cpp' \))
    for unit in "${!on_disk[@]}"; do
        if [ -z "${layer_of[$unit]:-}" ]; then
            echo "layering: $area/$unit stands in no layer of the order (tools/check_layering.sh, ARCHITECTURE.md)" >&2
            bad=1
        fi
    done
    for unit in "${!layer_of[@]}"; do
        if [ -z "${on_disk[$unit]:-}" ]; then
            echo "layering: the order names $area/$unit, which is not there" >&2
            bad=1
        fi
    done
    while IFS= read -r line; do
        file=${line%%:*}
        line=${line#*:}
        [[ $line =~ $re_inc ]] || continue
        inc=${BASH_REMATCH[1]}
        rel=${file#"$root/$area/"}
        unit_of "$rel"
        own=$REPLY
        if [ "$kind" = folder ]; then
            [[ $inc == */* ]] || continue
            target=${inc%%/*}
        else
            [[ $inc == "$area/"* ]] || continue
            unit_of "$inc"
            target=$REPLY
        fi
        [ -n "${layer_of[$target]:-}" ] || continue  # another area, or a unit not there
        [ "$target" = "$own" ] && continue
        [ -n "${layer_of[$own]:-}" ] || continue
        edges+="$own $target"$'\n'
        if [ "${layer_of[$target]}" -gt "${layer_of[$own]}" ]; then
            echo "layering: $area/$rel includes \"$inc\": $target (${name_of[$target]}) lies above $own (${name_of[$own]})" >&2
            bad=1
        fi
    done < <(grep -rHE --include='*.hpp' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' \
                 "$root/$area" || true)
    if [ -n "$edges" ] && ! loop=$(tsort <<<"$edges" 2>&1 >/dev/null); then
        # tsort names the units of each loop it breaks; the first loop is shown.
        loop=$(awk '/input contains a loop/ { n++; next } n == 1 { sub(/^tsort: /, ""); printf " %s", $0 }' <<<"$loop")
        echo "layering: the includes between units of $area/ form a cycle through:$loop" >&2
        bad=1
    fi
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
    includes)
        status=0
        check_includes "$2" || status=1
        check_order "$2" src folder SRC_ORDER || status=1
        check_order "$2" imago module IMAGO_ORDER || status=1
        exit $status ;;
    symbols) shift; check_symbols "$@" ;;
    *) echo "usage: $0 includes <source dir> | symbols <allow-list> <library.a>..." >&2; exit 2 ;;
esac
