#!/usr/bin/env bash
# Builds the native program and runs the setup on a simulated machine: a whole
# installation, played from a scenario, with each page printed as it shows.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tools/build-packages"
"$here/tools/install-packages" "${BUILD_PACKAGES[@]}"
exec "$here/tests/scenario" --trace "$here/tests/scenarios/full_install.scn"
