# The one way the scripts configure a build folder and bring named targets
# of it up to date. Sourced, not run.
#
#   build_dir CONFIGURATION      prints the folder of a configuration
#   build_targets [--quiet] [--announce TEXT] CONFIGURATION [TARGET...]
#                                configures the folder when it has no cache
#                                yet, then builds the targets (all without
#                                any); returns 1 when either fails
#
# The configurations, each in its own folder (the variable that moves it):
#   native     build/native     BUILD_DIR            Debug, the host's compiler
#   windows    build/windows    WINDOWS_BUILD_DIR    MinSizeRel, MinGW-w64 i686:
#                                                    SETUP.EXE as it ships
#   windows64  build/windows64  WINDOWS64_BUILD_DIR  MinSizeRel, MinGW-w64 x86_64:
#                                                    its 64-bit test build
#   sanitize   build/sanitize   SANITIZE_BUILD_DIR   Debug, with the sanitizers
#   fuzz       build/fuzz       FUZZ_BUILD_DIR       tests/fuzzing, with clang
#   bench      build/bench      BENCH_BUILD_DIR      Release
#
# --quiet keeps what CMake and the compilers say and shows it only when the
# build fails; --announce prints TEXT on standard error once something is
# configured, compiled or linked, and not when all was up to date already.
# BUILD_JOBS is the number of parallel jobs (default: every core).
#
# Error policy: callers source this with and without set -e; nothing here
# relies on it, and a failure is the return status (the output said).

BUILD_SOURCE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

build_dir() {
    case "$1" in
        native) echo "${BUILD_DIR:-$BUILD_SOURCE_DIR/build/native}" ;;
        windows) echo "${WINDOWS_BUILD_DIR:-$BUILD_SOURCE_DIR/build/windows}" ;;
        windows64) echo "${WINDOWS64_BUILD_DIR:-$BUILD_SOURCE_DIR/build/windows64}" ;;
        sanitize) echo "${SANITIZE_BUILD_DIR:-$BUILD_SOURCE_DIR/build/sanitize}" ;;
        fuzz) echo "${FUZZ_BUILD_DIR:-$BUILD_SOURCE_DIR/build/fuzz}" ;;
        bench) echo "${BENCH_BUILD_DIR:-$BUILD_SOURCE_DIR/build/bench}" ;;
        *) echo "build_dir: no configuration $1" >&2; return 1 ;;
    esac
}

# The words that configure a configuration's folder.
build_configure() {
    local configuration=$1 dir=$2 source=$BUILD_SOURCE_DIR
    case "$configuration" in
        native) cmake -S "$source" -B "$dir" -DCMAKE_BUILD_TYPE=Debug ;;
        windows) cmake -S "$source" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-i686.toolchain.cmake" \
                       -DCMAKE_BUILD_TYPE=MinSizeRel ;;
        windows64) cmake -S "$source" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-x86_64.toolchain.cmake" \
                         -DCMAKE_BUILD_TYPE=MinSizeRel ;;
        sanitize) cmake -S "$source" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON ;;
        fuzz) CXX=clang++ cmake -S "$source/tests/fuzzing" -B "$dir" -DCMAKE_BUILD_TYPE=Debug ;;
        bench) cmake -S "$source" -B "$dir" -DCMAKE_BUILD_TYPE=Release ;;
    esac
}

build_targets() {
    local quiet=false announce="" configuration dir log status=0
    while [ $# -gt 0 ]; do
        case "$1" in
            --quiet) quiet=true ;;
            --announce) announce=$2; shift ;;
            *) break ;;
        esac
        shift
    done
    configuration=$1
    shift
    dir=$(build_dir "$configuration") || return 1
    local targets=()
    [ $# -eq 0 ] || targets=(--target "$@")
    log=$(mktemp) || return 1
    {
        if [ ! -f "$dir/CMakeCache.txt" ]; then build_configure "$configuration" "$dir" || exit 1; fi
        cmake --build "$dir" -j"${BUILD_JOBS:-$(nproc)}" "${targets[@]}"
    } 2>&1 | build_watch "$quiet" "$announce" "$log"
    [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
    if [ $status -ne 0 ] && $quiet; then cat "$log" >&2; fi
    rm -f -- "$log"
    return $status
}

# Passes the build's output on (or only into the log, when quiet), and
# says the announcement at the first line that shows work being done:
# CMake configuring, a compiler or the linker at work.
build_watch() {
    local quiet=$1 announce=$2 log=$3 line
    while IFS= read -r line; do
        if [ -n "$announce" ] &&
            [[ "$line" == "-- Configuring"* || "$line" == *"Building "* || "$line" == *"Linking "* ||
               "$line" == *"Generating "* || "$line" == *"Performing "* ]]; then
            echo "$announce" >&2
            announce=""
        fi
        if $quiet; then printf '%s\n' "$line" >>"$log"; else printf '%s\n' "$line"; fi
    done
}
