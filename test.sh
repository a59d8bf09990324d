#!/usr/bin/env bash
# Builds both configurations and runs every test: the unit tests and every
# scenario on the native build, and the Windows build of SETUP.EXE.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tools/build-packages"
"$here/tools/install-packages" "${BUILD_PACKAGES[@]}"

jobs=$(nproc)
cmake -S "$here" -B "$here/build/windows" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.toolchain.cmake" \
      -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build "$here/build/windows" -j"$jobs"

cmake -S "$here" -B "$here/build/native" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$here/build/native" -j"$jobs"
ctest --test-dir "$here/build/native" --output-on-failure -j"$jobs"
