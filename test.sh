#!/usr/bin/env bash
# Builds every configuration and runs every test: the unit and terminal tests
# (ctest), the native tests again under the sanitizers (tests/sanitize), the
# registry's parsers fuzzed for a minute each (tests/fuzz), the conformance
# tests on the stand-in and under Wine, every scenario on the native build
# and on SETUP.EXE under Wine, random runs against a model of the setup on
# each (tests/random-runs), the report on the shipped SETUP.EXE (size,
# imports, resources), checks that both scenario runners fail where they
# must, and imports the table of the regedit syntax with Wine's regedit.
# Prints a table of the conformance tests and one of the scenarios on
# every build and Windows version, then the counts of the whole run, and last
# one verdict: PASSED, or FAILED naming every step and test
# that failed. Exits 0 only if all passed.
#
# Wine runs the shipped 32-bit SETUP.EXE where this machine can execute
# 32-bit programs, and otherwise its 64-bit test build (found by trying, and
# said); either way on two Windows versions, the oldest the build runs on and
# Windows 10. WINE_FORCE_BITS=32 or 64 takes the other sort of machine's path.
# Where 32-bit programs run, the scenarios that pose as a 64-bit Windows and
# the conformance tests run again with the 32-bit SETUP.EXE on Wine's 64-bit
# machines, under WoW64; elsewhere that is said as not run here, with why.
#
# Error policy: no set -e. A step that fails is noted and the run goes on,
# so that every table and the verdict are printed whatever failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
started=$SECONDS
jobs=$(nproc)
logs=$(mktemp -d)
trap 'stop_fuzzing; rm -rf "$logs"' EXIT

failed=()
note_failed() { failed+=("$1"); }
# note_failed_each PREFIX WHAT NAMES: each of the names (one a line) after
# PREFIX, or WHAT when no name was found.
note_failed_each() {
    local name
    if [ -z "$3" ]; then note_failed "$2"; return; fi
    while read -r name; do note_failed "$1$name"; done <<<"$3"
}
section() { printf '\n== %s (at %d s)\n' "$1" $((SECONDS - started)); }

# The counts of the whole run, then the verdict: the last line.
finish() {
    printf '\ncounts: '
    [ ${#counts[@]} -eq 0 ] || printf '%s; ' "${counts[@]}"
    printf 'test.sh took %d s\n' $((SECONDS - started))
    if [ ${#failed[@]} -eq 0 ]; then
        echo "PASSED"
        exit 0
    fi
    local joined
    joined=$(printf '%s; ' "${failed[@]}")
    echo "FAILED: ${joined%; }"
    exit 1
}
counts=()

source "$here/tools/build-packages"
if ! "$here/tools/install-packages" "${BUILD_PACKAGES[@]}" "${WINE_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"; then
    note_failed "installing the packages"
    finish
fi
source "$here/tests/wine/machine.sh"  # and tools/build.sh

# ctest's failing tests, named from its closing list; its count of all.
ctest_failures() {
    awk '/The following tests FAILED:/ { listed = 1; next }
         listed && /^[[:space:]]*[0-9]+ - / { sub(/^[[:space:]]*[0-9]+ - /, ""); sub(/ .*/, ""); print }' "$1"
}
# "N tests, N failed" from ctest's closing count.
ctest_count() {
    sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\2 tests, \1 failed/p' "$1" |
        tail -n 1 | grep . || echo "no count"
}

# Random runs against the model on one build: their summary into the
# counts, each failing seed into the verdict.
random_runs() {
    local column=$1 log="$logs/random-$1" status summary seeds
    shift
    "$here/tests/random-runs" "$@" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    summary=$(sed -n 's/^random runs: \([^,]*, [^,]*\),.*/\1/p' "$log" | tail -n 1)
    counts+=("random runs on $column: ${summary:-no count}")
    [ "$status" -eq 0 ] && return
    seeds=$(sed -n 's/^seed \([0-9]*\): .*/\1/p' "$log" | head -n 10 | tr '\n' ' ')
    if [ -n "$seeds" ]; then
        note_failed "random runs on $column: $summary, seeds ${seeds% }$(
            [ "$(grep -c '^seed [0-9]*: ' "$log")" -le 10 ] || echo ' ...') (their scenario files named above)"
    else
        note_failed "random runs on $column (ended with status $status)"
    fi
}

# The fuzzing runs beside the Wine stages, which leave a core to spare (its
# build takes two), in a process group of its own, and is reported after
# them. FUZZ_SECONDS a target (60 by default); tests/fuzz with more is the
# longer run.
fuzz_pid=""
start_fuzzing() {
    BUILD_JOBS=2 setsid "$here/tests/fuzz" "${FUZZ_SECONDS:-60}" >"$logs/fuzz" 2>&1 </dev/null &
    fuzz_pid=$!
    echo "(the registry's parsers are fuzzed meanwhile, ${FUZZ_SECONDS:-60} s a target; reported below)"
}
stop_fuzzing() {
    [ -z "$fuzz_pid" ] || kill -- -"$fuzz_pid" 2>/dev/null
}
report_fuzzing() {
    local status found clean
    section "the registry's parsers of outside input, fuzzed"
    wait "$fuzz_pid"
    status=$?
    fuzz_pid=""
    cat "$logs/fuzz"
    clean=$(grep -c '^fuzz: [a-z0-9_]*: .*nothing found$' "$logs/fuzz")
    found=$(sed -n 's/^fuzz: \([a-z0-9_]*\): FOUND.*/\1/p' "$logs/fuzz")
    counts+=("fuzzing: $clean targets found nothing, $(grep -c . <<<"$found") found something")
    if [ -n "$found" ] || [ "$status" -ne 0 ]; then
        note_failed_each "fuzzing " "fuzzing (ended with status $status)" "$found"
    fi
}

# The product: SETUP.EXE as it ships, 32-bit.
section "SETUP.EXE as it ships: the build"
build_targets windows || note_failed "the build of SETUP.EXE"

section "the build Wine runs here"
wine_runs=true
if wine_choose; then
    echo "$(wine_build_name) on Windows ${WINE_VERSIONS[*]}: $WINE_CHOICE."
    wine_build_tools || { note_failed "the Windows test build"; wine_runs=false; }
else
    echo "Wine cannot run SETUP.EXE on this machine (said above): the Windows half of the tests cannot run."
    note_failed "Wine"
    wine_runs=false
fi

section "the native build"
build_targets native || note_failed "the native build"

section "unit and terminal tests"
ctest --test-dir "$here/build/native" --output-on-failure -j"$jobs" -E '^scenario\.' 2>&1 | tee "$logs/ctest"
ctest_status=${PIPESTATUS[0]}
counts+=("ctest: $(ctest_count "$logs/ctest")")
if [ "$ctest_status" -ne 0 ]; then
    note_failed_each "ctest " "ctest (ended with status $ctest_status)" "$(ctest_failures "$logs/ctest")"
fi

section "native unit tests and scenarios under AddressSanitizer and UndefinedBehaviorSanitizer"
# Its stages as they go; its whole output only when something failed.
"$here/tests/sanitize" 2>&1 | tee "$logs/sanitize" | grep --line-buffered -E '^sanitize: '
sanitize_status=${PIPESTATUS[0]}
counts+=("under the sanitizers: ctest $(ctest_count "$logs/sanitize"), scenarios $(
    grep -E '^[0-9]+ passed, [0-9]+ failed$' "$logs/sanitize" | tail -n 1 | grep . || echo "no count")")
if [ "$sanitize_status" -ne 0 ]; then
    grep -vE '^sanitize: ' "$logs/sanitize"
    note_failed_each "sanitizers: " "sanitizers (ended with status $sanitize_status)" "$(
        (ctest_failures "$logs/sanitize" | sed 's/^/ctest /'
         sed -n 's/^FAIL \([^:]*\)\.scn.*/scenario \1/p' "$logs/sanitize") | sort -u)"
fi

section "SETUP.EXE as it ships: the report"
"$here/tools/exe-report" --resources "$here/build/native/setup.res" "$here/build/windows/SETUP.EXE" ||
    note_failed "exe-report"

section "scenarios, native build"
"$here/tests/scenario" 2>&1 | tee "$logs/native"

section "random runs against the model, native build"
random_runs native
start_fuzzing

columns=(native)
legend=("native: the native build on the stand-in's simulated machine")
# Wine's 64-bit machines running the 32-bit SETUP.EXE (WoW64): the columns,
# the files played there, and why there are none where this machine cannot.
wow64_columns=()
wow64_versions=()
wow64_why=""
declare -A wow64_played=()
if $wine_runs; then
    for version in "${WINE_VERSIONS[@]}"; do
        column="win$WINE_BITS-$version"
        section "scenarios, $(wine_build_name) under Wine posing as $version"
        "$here/tests/scenario" --windows --version "$version" 2>&1 | tee "$logs/$column"
        columns+=("$column")
        legend+=("$column: $(wine_build_name), Wine posing as $version; programs saw Windows $(
            sed -n 's/^Windows seen: //p' "$logs/$column" | tail -n 1)")
        if grep -q '^the machines were to pose as' "$logs/$column"; then
            note_failed "scenarios on $column saw another Windows version"
        fi

        section "random runs against the model, $(wine_build_name) under Wine posing as $version"
        random_runs "$column" --windows --version "$version"
    done

    section "conformance tests under Wine posing as ${WINE_VERSIONS[0]}"
    "$here/tests/wine/run-conformance" "${WINE_VERSIONS[0]}" 2>&1 | tee "$logs/conformance-wine"

    # The files that pose as a 64-bit Windows, played again where the shipped
    # 32-bit SETUP.EXE meets one: Wine's 64-bit machines, under WoW64. A file
    # names its pose itself, before its runs.
    section "scenarios that pose as a 64-bit Windows, SETUP.EXE (32-bit) under WoW64"
    wow64_status=0
    wow64_said=$(export WINE_WOW64=1
                 wine_choose 2>/dev/null || { status=$?; echo "$WINE_CHOICE"; exit $status; }
                 echo "${WINE_VERSIONS[*]}") || wow64_status=$?
    mapfile -t wow64_files < <(grep -lE '^pose 64-bit-windows[[:space:]]*$' "$here"/tests/scenarios/*.scn)
    for name in "${wow64_files[@]}"; do wow64_played[$(basename "$name")]=1; done
    case $wow64_status in
        0) read -ra wow64_versions <<<"$wow64_said" ;;
        3)
            wow64_why=$wow64_said
            echo "not run here: $wow64_why."
            echo "(natively they ran above, on the stand-in posing so: ${!wow64_played[*]})" ;;
        *) note_failed "Wine's 64-bit machines (WoW64)" ;;
    esac
    [ ${#wow64_files[@]} -gt 0 ] || { echo "no scenario poses as a 64-bit Windows"; wow64_versions=(); }
    for version in "${wow64_versions[@]}"; do
        column="wow64-$version"
        echo "-- on Wine's 64-bit machine posing as $version: ${!wow64_played[*]}"
        "$here/tests/scenario" --windows --wow64 --version "$version" "${wow64_files[@]}" 2>&1 | tee "$logs/$column"
        columns+=("$column")
        wow64_columns+=("$column")
        legend+=("$column: SETUP.EXE (32-bit) under WoW64, Wine's 64-bit machine posing as $version; programs saw Windows $(
            sed -n 's/^Windows seen: //p' "$logs/$column" | tail -n 1)")
        if grep -q '^the machines were to pose as' "$logs/$column"; then
            note_failed "scenarios on $column saw another Windows version"
        fi
    done
    if [ ${#wow64_versions[@]} -gt 0 ]; then
        section "conformance tests under Wine's WoW64 posing as ${wow64_versions[0]}"
        WINE_WOW64=1 "$here/tests/wine/run-conformance" "${wow64_versions[0]}" 2>&1 | tee "$logs/conformance-wow64"
    fi

    section "the runners fail where a scenario is wrong"
    "$here/tests/wine/check-runners" || note_failed "the runner checks"

    section "the regedit syntax an import reads, against Wine's regedit"
    "$here/tests/regedit-syntax-on-wine" 2>&1 | tee "$logs/regedit-syntax" | grep -v '^agrees '
    [ "${PIPESTATUS[0]}" -eq 0 ] || note_failed "the regedit syntax on Wine"
    counts+=("regedit syntax on Wine: $(sed -n 's/^regedit syntax on Wine: //p' "$logs/regedit-syntax" | grep . || echo 'no count')")
fi

report_fuzzing

section "conformance tests: the stand-in and Wine"
# The same test sources, run on the stand-in (native build) and on the
# Windows build under Wine; GoogleTest's counts for each binary.
wine_column="Wine"
$wine_runs && wine_column="Wine ($WINE_BITS-bit, posing as ${WINE_VERSIONS[0]})"
wow64_conformance=false
[ ${#wow64_versions[@]} -eq 0 ] || wow64_conformance=true
printf '%-30s %-34s %-34s' binary stand-in "$wine_column"
! $wow64_conformance || printf ' %s' "Wine's WoW64 (32-bit on 64-bit, ${wow64_versions[0]})"
printf '\n'
conformance_passed=0
conformance_failed=0
# Adds a GoogleTest summary's counts to the conformance totals.
add_conformance() {
    local passed failed
    read -r passed failed < <(sed -n 's/^\([0-9]*\) passed, \([0-9]*\) failed.*/\1 \2/p' <<<"$1")
    conformance_passed=$((conformance_passed + ${passed:-0}))
    conformance_failed=$((conformance_failed + ${failed:-0}))
}
for binary in registry files window_system; do
    program="$here/build/native/tests/conformance/conformance_$binary"
    native_status=1
    native_summary="not built"
    if [ -x "$program" ]; then
        output=$("$program" --gtest_brief=1 2>&1)
        native_status=$?
        native_summary=$("$here/tests/conformance/gtest-summary" <<<"$output")
        [ $native_status -le 1 ] || native_summary="$native_summary (ended with status $native_status)"
    fi
    case "$native_status $native_summary" in
        "0 "*" 0 failed, "*skipped) ;;
        *) note_failed "conformance_$binary on the stand-in" ;;
    esac
    wine_summary="-"
    if $wine_runs; then
        wine_summary=$(sed -n "s/^RESULT conformance_$binary: //p" "$logs/conformance-wine" | tail -n 1)
        wine_summary=${wine_summary:-did not run}
        case "$wine_summary" in
            *" 0 failed"*"skipped") ;;
            *) note_failed "conformance_$binary under Wine" ;;
        esac
    fi
    printf '%-30s %-34s %-34s' "conformance_$binary" "$native_summary" "$wine_summary"
    if $wow64_conformance; then
        wow64_summary=$(sed -n "s/^RESULT conformance_$binary: //p" "$logs/conformance-wow64" | tail -n 1)
        wow64_summary=${wow64_summary:-did not run}
        case "$wow64_summary" in
            *" 0 failed"*"skipped") ;;
            *) note_failed "conformance_$binary under Wine's WoW64" ;;
        esac
        printf ' %s' "$wow64_summary"
        add_conformance "$wow64_summary"
    fi
    printf '\n'
    add_conformance "$native_summary"
    add_conformance "$wine_summary"
done
[ -z "$wow64_why" ] || echo "  (no WoW64 column: not run here: $wow64_why)"
counts+=("conformance: $conformance_passed passed, $conformance_failed failed")

section "scenarios on every build"
# A file's outcome in a column: pass, "pass (2nd)" when it passed only on a
# second Wine machine, FAIL, n/a when that machine cannot play it (a pose it
# cannot be), or "-" when it did not run.
outcome() {
    awk -v name="$1" '
        done { if ($0 ~ /^    it passed on a second machine/) second = 1; exit }
        $1 == "PASS" && $2 == name { result = "pass"; done = 1; next }
        $1 == "FAIL" && (index($2, name ":") == 1 || $2 == name) { result = "FAIL"; exit }
        $1 == "SKIP" && $2 == name ":" { result = "n/a"; exit }
        END { if (result == "") print "-"; else if (second) print "pass (2nd)"; else print result }' "$2"
}
# Why a machine could not play a file: its SKIP line's reason.
not_playable_reason() {
    sed -n "s/^SKIP $1: not playable here: //p" "$2" | head -n 1
}
# What the first machine said for a file that passed on the second.
first_machine_said() {
    awk -v name="$1" '
        $1 == "PASS" && $2 == name { found = 1; next }
        found && /^    it passed on a second machine/ { inside = 1; next }
        inside && /^    / { print; next }
        found { exit }' "$2"
}
printf '%-32s' scenario
printf ' %-16s' "${columns[@]}"
printf '\n'
runs_passed=0
runs_second=0
runs_failed=0
runs_not_playable=0
flakes=()
not_playable=()
for file in "$here"/tests/scenarios/*.scn; do
    name=$(basename "$file")
    printf '%-32s' "${name%.scn}"
    for column in "${columns[@]}"; do
        if [[ " ${wow64_columns[*]} " == *" $column "* ]] && [ -z "${wow64_played[$name]:-}" ]; then
            printf ' %-16s' ""
            continue
        fi
        result=$(outcome "$name" "$logs/$column")
        printf ' %-16s' "$result"
        case "$result" in
            pass) runs_passed=$((runs_passed + 1)) ;;
            "pass (2nd)")
                runs_passed=$((runs_passed + 1))
                runs_second=$((runs_second + 1))
                flakes+=("$name|$column") ;;
            FAIL)
                runs_failed=$((runs_failed + 1))
                note_failed "scenario ${name%.scn} on $column" ;;
            n/a)
                runs_not_playable=$((runs_not_playable + 1))
                not_playable+=("${name%.scn} on $column: $(not_playable_reason "$name" "$logs/$column")")
                # The stand-in plays every scenario.
                [ "$column" != native ] || note_failed "scenario ${name%.scn} on $column (not playable)" ;;
            *)
                runs_failed=$((runs_failed + 1))
                note_failed "scenario ${name%.scn} on $column (did not run)" ;;
        esac
    done
    printf '\n'
done
printf '  %s\n' "${legend[@]}"
$wine_runs || echo "  (no Windows column: Wine cannot run SETUP.EXE on this machine)"
[ ${#wow64_columns[@]} -eq 0 ] || echo "  ${wow64_columns[*]}: only the files that pose as a 64-bit Windows are played there; the others' cells are empty: not played, neither passed nor failed"
[ -z "$wow64_why" ] || echo "  (no WoW64 column, for the files that pose as a 64-bit Windows: not run here: $wow64_why)"
if [ ${#not_playable[@]} -gt 0 ]; then
    echo "  n/a: not playable on that machine, neither passed nor failed:"
    printf '  %s\n' "${not_playable[@]}"
fi
if [ ${#flakes[@]} -gt 0 ]; then
    echo "  pass (2nd): failed on a fresh Wine machine, then passed on a second one. The first said:"
    for flake in "${flakes[@]}"; do
        echo "  ${flake%%|*} on ${flake#*|}:"
        first_machine_said "${flake%%|*}" "$logs/${flake#*|}"
    done
fi
counts+=("scenarios: $runs_passed passed ($runs_second of them on a second Wine machine), $runs_failed failed, $runs_not_playable not playable here")
if [ -n "$wow64_why" ]; then
    short_why=${wow64_why%%, and Wine runs*}
    counts+=("under WoW64: not run here (${short_why%% (*})")
elif [ ${#wow64_columns[@]} -gt 0 ]; then
    counts+=("under WoW64: the files that pose as a 64-bit Windows (${#wow64_played[@]}) on ${#wow64_columns[@]} Windows versions, counted with the scenarios")
fi
finish
