#!/usr/bin/env bash
# ./run.sh [--new] [--import FILE.reg] [--machine DIR]
#   Builds the native program and runs the setup on this terminal, as a user
#   would: keys (Tab, arrows, Space, Enter, Alt+letter or the letter alone)
#   and mouse clicks. The simulated Windows NT 4.0 machine is kept in one
#   folder between runs, so a second run meets the first installation. When
#   the setup ends, prints what the run changed on that machine.
#
#   --new          start over on a fresh machine
#   --import FILE  the fresh machine's HKEY_LOCAL_MACHINE is that of a regedit
#                  export of a real machine (REGEDIT4, or version 5.00)
#   --machine DIR  the machine's folder (default: $XDG_STATE_HOME, or
#                  ~/.local/state, then quorvane-setup/machine)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build="${BUILD_DIR:-$here/build/native}"
machine="${XDG_STATE_HOME:-${HOME:-$here}/.local/state}/quorvane-setup/machine"
new=0
import=

usage() {
    cat <<EOF
usage: ./run.sh [--new] [--import FILE.reg] [--machine DIR]
  Runs the Quorvane setup on this terminal, on a simulated Windows NT 4.0
  machine kept in a folder between runs, and then tells what the run changed.
  --new          start over on a fresh machine
  --import FILE  with --new: the machine's HKEY_LOCAL_MACHINE is that of a
                 regedit export of a real machine (REGEDIT4, or version 5.00)
  --machine DIR  the machine's folder (now: $machine)
It needs a terminal for its input and output: run it from a terminal window.
EOF
}

while [ $# -gt 0 ]; do
    case "$1" in
        --new) new=1 ;;
        --import)
            [ $# -ge 2 ] || { usage >&2; exit 2; }
            import=$2
            shift ;;
        --machine)
            [ $# -ge 2 ] || { usage >&2; exit 2; }
            machine=$2
            shift ;;
        -h|--help) usage; exit 0 ;;
        *) usage >&2; exit 2 ;;
    esac
    shift
done

if [ ! -t 0 ] || [ ! -t 1 ]; then
    echo "run.sh: standard input and output are not a terminal, so the setup's pages cannot be shown." >&2
    usage >&2
    exit 2
fi

if [ -n "$import" ]; then
    [ -f "$import" ] || { echo "run.sh: no export file $import" >&2; exit 2; }
    import=$(cd "$(dirname -- "$import")" && pwd)/$(basename -- "$import")
    if [ "$new" = 0 ] && [ -e "$machine" ]; then
        echo "run.sh: $machine holds a machine already; --new --import starts over with the export" >&2
        exit 2
    fi
fi

source "$here/tools/build-packages"
"$here/tools/install-packages" "${BUILD_PACKAGES[@]}"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target setup machine_report >/dev/null

if [ "$new" = 1 ] && [ -e "$machine" ]; then
    # Only ever a folder that holds a simulated machine is removed.
    if [ ! -f "$machine/registry.reg" ] || [ ! -d "$machine/drives" ]; then
        echo "run.sh: $machine does not hold a simulated machine; not removing it" >&2
        exit 2
    fi
    rm -rf -- "$machine"
fi
if [ ! -e "$machine" ] && [ -n "$import" ]; then
    mkdir -p -- "$(dirname -- "$machine")"
    "$build/machine_report" create "$machine" "$here/resources/diskette" --import "$import"
    echo "A fresh machine with the registry of $import in $machine"
elif [ ! -e "$machine" ]; then
    mkdir -p -- "$(dirname -- "$machine")"
    "$build/machine_report" create "$machine" "$here/resources/diskette"
    echo "A fresh Windows NT 4.0 machine in $machine"
else
    echo "The simulated machine in $machine (./run.sh --new starts over)"
fi

snapshot=$(mktemp -d)
trap 'rm -rf -- "$snapshot"' EXIT
"$build/machine_report" snapshot "$machine" "$snapshot/before"

# Ctrl-C ends the setup, not this script, so the report still follows.
trap ':' INT
status=0
"$build/setup" --machine "$machine" --cd 'A:\' || status=$?
trap - INT

echo
[ "$status" = 0 ] || echo "The setup ended with exit code $status."
"$build/machine_report" compare "$snapshot/before" "$machine"
echo
echo "Run ./run.sh again to meet this machine as it is now, or ./run.sh --new to start over."
