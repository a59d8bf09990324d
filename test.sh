#!/usr/bin/env bash
# Builds both configurations and runs every test: the unit and terminal tests
# (ctest), every scenario on the native build and on SETUP.EXE under Wine (a
# fresh 32-bit prefix a scenario, on an Xvfb display of its own), and the
# report on SETUP.EXE (size, imports, resources), and checks that both
# scenario runners fail where they must. Ends with a table of the scenarios on
# both builds; exits 0 only if everything passed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tools/build-packages"
"$here/tools/install-packages" "${BUILD_PACKAGES[@]}" "${WINE_PACKAGES[@]}"

jobs=$(nproc)
cmake -S "$here" -B "$here/build/windows" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.toolchain.cmake" \
      -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build "$here/build/windows" -j"$jobs"

cmake -S "$here" -B "$here/build/native" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$here/build/native" -j"$jobs"

failed=()
section() { printf '\n== %s\n' "$1"; }
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

section "unit and terminal tests"
ctest --test-dir "$here/build/native" --output-on-failure -j"$jobs" -E '^scenario\.' || failed+=("ctest")

section "SETUP.EXE"
"$here/tools/exe-report" --resources "$here/build/native/setup.res" "$here/build/windows/SETUP.EXE" ||
    failed+=("exe-report")

section "scenarios, native build"
"$here/tests/scenario" | tee "$logs/native" || failed+=("native scenarios")

section "scenarios, SETUP.EXE under Wine"
"$here/tests/scenario" --windows | tee "$logs/windows" || failed+=("Windows scenarios")

section "the runners fail where a scenario is wrong"
"$here/tests/wine/check-runners" || failed+=("runner checks")

section "scenarios on both builds"
outcome() {
    local line
    line=$(grep -E "^(PASS|FAIL) $1(:|\$)" "$2" | head -1)
    case "$line" in PASS*) echo pass ;; FAIL*) echo FAIL ;; *) echo "-" ;; esac
}
printf '%-32s %-8s %s\n' scenario native windows
runs_passed=0
runs_failed=0
for file in "$here"/tests/scenarios/*.scn; do
    name=$(basename "$file")
    native=$(outcome "$name" "$logs/native")
    windows=$(outcome "$name" "$logs/windows")
    printf '%-32s %-8s %s\n' "${name%.scn}" "$native" "$windows"
    for result in "$native" "$windows"; do
        if [ "$result" = pass ]; then runs_passed=$((runs_passed + 1)); else runs_failed=$((runs_failed + 1)); fi
    done
done

if [ ${#failed[@]} -gt 0 ]; then
    printf '\nFAILED: %s\n' "${failed[*]}"
fi
printf '\nscenarios: %d passed, %d failed\n' "$runs_passed" "$runs_failed"
[ ${#failed[@]} -eq 0 ]
