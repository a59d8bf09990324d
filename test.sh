#!/usr/bin/env bash
# Builds every configuration and runs every test: the unit and terminal tests
# (ctest), the native tests again under the sanitizers (tests/sanitize), the
# conformance tests on the stand-in and under Wine, every scenario on the
# native build and on SETUP.EXE under Wine, the
# report on the shipped SETUP.EXE (size, imports, resources), and checks that
# both scenario runners fail where they must. Ends with a table of the
# scenarios on every build and Windows version; exits 0 only if all passed.
#
# Wine runs the shipped 32-bit SETUP.EXE where this machine can execute
# 32-bit programs, and otherwise its 64-bit test build (found by trying, and
# said); either way on two Windows versions, the oldest the build runs on and
# Windows 10. WINE_FORCE_BITS=32 or 64 takes the other sort of machine's path.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
started=$SECONDS
source "$here/tools/build-packages"
"$here/tools/install-packages" "${BUILD_PACKAGES[@]}" "${WINE_PACKAGES[@]}"
source "$here/tests/wine/machine.sh"

failed=()
section() { printf '\n== %s\n' "$1"; }
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
jobs=$(nproc)

# The product: SETUP.EXE as it ships, 32-bit.
cmake -S "$here" -B "$here/build/windows" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.toolchain.cmake" \
      -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build "$here/build/windows" -j"$jobs"

section "the build Wine runs here"
wine_runs=true
if wine_choose; then
    echo "$(wine_build_name) on Windows ${WINE_VERSIONS[*]}: $WINE_CHOICE."
    wine_build_tools || { failed+=("Windows test build"); wine_runs=false; }
else
    echo "Wine cannot run SETUP.EXE on this machine (said above): the Windows half of the tests cannot run."
    failed+=("Wine")
    wine_runs=false
fi

cmake -S "$here" -B "$here/build/native" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$here/build/native" -j"$jobs"

section "unit and terminal tests"
ctest --test-dir "$here/build/native" --output-on-failure -j"$jobs" -E '^scenario\.' || failed+=("ctest")

section "native unit tests and scenarios under AddressSanitizer and UndefinedBehaviorSanitizer"
# Its whole output only when something was found.
if "$here/tests/sanitize" >"$logs/sanitize" 2>&1; then
    grep -E 'tests passed|passed, [0-9]+ failed' "$logs/sanitize"
else
    cat "$logs/sanitize"
    failed+=("sanitizers")
fi

section "SETUP.EXE as it ships"
"$here/tools/exe-report" --resources "$here/build/native/setup.res" "$here/build/windows/SETUP.EXE" ||
    failed+=("exe-report")

section "scenarios, native build"
"$here/tests/scenario" | tee "$logs/native" || failed+=("native scenarios")

columns=(native)
legend=()
if $wine_runs; then
    for version in "${WINE_VERSIONS[@]}"; do
        column="win$WINE_BITS-$version"
        section "scenarios, $(wine_build_name) under Wine posing as $version"
        "$here/tests/scenario" --windows --version "$version" | tee "$logs/$column" ||
            failed+=("Windows scenarios on $version")
        columns+=("$column")
        legend+=("$column: $(wine_build_name), Wine posing as $version; programs saw Windows $(
            sed -n 's/^Windows seen: //p' "$logs/$column" | tail -n 1)")
    done

    section "conformance tests under Wine posing as ${WINE_VERSIONS[0]}"
    "$here/tests/wine/run-conformance" "${WINE_VERSIONS[0]}" | tee "$logs/conformance-wine" ||
        failed+=("conformance tests under Wine")

    section "the runners fail where a scenario is wrong"
    "$here/tests/wine/check-runners" || failed+=("runner checks")
fi

section "conformance tests: the stand-in and Wine"
# The same test sources, run on the stand-in (native build) and on the
# Windows build under Wine; GoogleTest's counts for each binary.
wine_column="Wine"
$wine_runs && wine_column="Wine ($WINE_BITS-bit, posing as ${WINE_VERSIONS[0]})"
printf '%-30s %-34s %s\n' binary stand-in "$wine_column"
for binary in registry files window_system; do
    native_summary=$("$here/build/native/tests/conformance/conformance_$binary" --gtest_brief=1 2>&1 |
        "$here/tests/conformance/gtest-summary")
    case "$native_summary" in *" 0 failed"*) ;; *) failed+=("conformance_$binary on the stand-in") ;; esac
    wine_summary="-"
    if $wine_runs; then
        wine_summary=$(sed -n "s/^RESULT conformance_$binary: //p" "$logs/conformance-wine" | tail -n 1)
        wine_summary=${wine_summary:-did not run}
    fi
    printf '%-30s %-34s %s\n' "conformance_$binary" "$native_summary" "$wine_summary"
done

section "scenarios on every build"
outcome() {
    local line
    line=$(grep -E "^(PASS|FAIL) $1(:|\$)" "$2" | head -1)
    case "$line" in PASS*) echo pass ;; FAIL*) echo FAIL ;; *) echo "-" ;; esac
}
printf '%-32s' scenario
printf ' %-16s' "${columns[@]}"
printf '\n'
runs_passed=0
runs_failed=0
for file in "$here"/tests/scenarios/*.scn; do
    name=$(basename "$file")
    printf '%-32s' "${name%.scn}"
    for column in "${columns[@]}"; do
        result=$(outcome "$name" "$logs/$column")
        printf ' %-16s' "$result"
        if [ "$result" = pass ]; then runs_passed=$((runs_passed + 1)); else runs_failed=$((runs_failed + 1)); fi
    done
    printf '\n'
done
printf '  %s\n' "native: the native build on the stand-in's simulated machine" "${legend[@]}"
$wine_runs || echo "  (no Windows column: Wine cannot run SETUP.EXE on this machine)"

if [ ${#failed[@]} -gt 0 ]; then
    printf '\nFAILED: %s\n' "${failed[*]}"
fi
printf '\ntest.sh took %d s\n' $((SECONDS - started))
printf '\nscenarios: %d passed, %d failed\n' "$runs_passed" "$runs_failed"
[ ${#failed[@]} -eq 0 ]
