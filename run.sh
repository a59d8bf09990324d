#!/usr/bin/env bash
# ./run.sh [--new] [--import FILE.reg] [--files X=DIR]... [--machine DIR]
#   Builds the native program and runs the setup on this terminal, as a user
#   would: keys (Tab, arrows, Space, Enter, Alt+letter or the letter alone)
#   and mouse clicks. The simulated Windows NT 4.0 machine is kept in one
#   folder between runs, so a second run meets the first installation. When
#   the setup ends, prints what the run changed on that machine. Exits with
#   the setup's exit status.
#
#   --new          start over on a fresh machine
#   --import FILE  the fresh machine's HKEY_LOCAL_MACHINE is that of a regedit
#                  export of a real machine (REGEDIT4, or version 5.00); the
#                  files its services name get placeholders
#   --files X=DIR  a copy of the host folder DIR is the fresh machine's drive
#                  X: (B to Z), so that its files are the real ones
#   --machine DIR  the machine's folder (default: $XDG_STATE_HOME, or
#                  ~/.local/state, then quorvane-setup/machine): a folder
#                  that holds a machine, or a missing or empty one, which
#                  becomes a fresh machine. Any other folder is refused and
#                  left as it is; --new replaces only a folder that holds a
#                  machine and nothing else, with one made beside it, once
#                  that is complete.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build="${BUILD_DIR:-$here/build/native}"
default_machine="${XDG_STATE_HOME:-${HOME:-$here}/.local/state}/quorvane-setup/machine"
machine=$default_machine
new=0
import=
files=()

usage() {
    cat <<USAGE
usage: ./run.sh [--new] [--import FILE.reg] [--files X=DIR]... [--machine DIR]
  Runs the Quorvane setup on this terminal, on a simulated Windows NT 4.0
  machine kept in a folder between runs, and then tells what the run changed.
  --new          start over on a fresh machine
  --import FILE  with --new: the machine's HKEY_LOCAL_MACHINE is that of a
                 regedit export of a real machine (REGEDIT4, or version 5.00)
  --files X=DIR  with --new: a copy of the folder DIR is drive X: (B to Z)
  --machine DIR  the machine's folder (now: $machine); a missing or empty
                 folder becomes a fresh machine, any other folder that holds
                 no machine is refused
It needs a terminal for its input and output: run it from a terminal window.
USAGE
}

bad_usage() {
    echo "run.sh: $1" >&2
    usage >&2
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
        --new) new=1 ;;
        --import)
            [ $# -ge 2 ] || bad_usage "--import needs a regedit export file"
            import=$2
            shift ;;
        --files)
            [ $# -ge 2 ] || bad_usage "--files needs a drive and a folder: --files C=DIR"
            [[ "$2" == [A-Za-z]=?* ]] || bad_usage "--files needs a drive and a folder: --files C=DIR, not $2"
            [ -d "${2:2}" ] || bad_usage "--files $2: no folder ${2:2}"
            files+=("${2:0:2}$(cd -- "${2:2}" && pwd)")
            shift ;;
        --machine)
            [ $# -ge 2 ] || bad_usage "--machine needs the machine's folder"
            machine=$2
            shift ;;
        -h|--help) usage; exit 0 ;;
        *) bad_usage "unknown option: $1" ;;
    esac
    shift
done

# Prints its arguments as one line, broken between words at the terminal's edge.
say() {
    local rows columns=80
    read -r rows columns < <(stty size 2>/dev/null || echo 24 80)
    printf '%s\n' "$*" | fold -s -w "$columns"
}

# The command that meets this machine again, for the hints.
again=./run.sh
[ "$machine" = "$default_machine" ] || again="./run.sh --machine $(printf '%q' "$machine")"

if [ ! -t 0 ] || [ ! -t 1 ]; then
    echo "run.sh: standard input and output are not a terminal, so the setup's pages cannot be shown." >&2
    usage >&2
    exit 2
fi

if [ -n "$import" ]; then
    [ -f "$import" ] || bad_usage "no export file $import"
    import=$(cd "$(dirname -- "$import")" && pwd)/$(basename -- "$import")
fi

echo "run.sh: building the setup (about a minute the first time)"
build_log=$(mktemp)
snapshot=$(mktemp -d)
trap 'rm -rf -- "$build_log" "$snapshot"' EXIT
source "$here/tools/build-packages"
"$here/tools/install-packages" "${BUILD_PACKAGES[@]}"
if ! { [ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Debug; } >"$build_log" 2>&1 ||
   ! cmake --build "$build" -j"$(nproc)" --target setup make_machine machine_report >>"$build_log" 2>&1; then
    cat "$build_log" >&2
    echo "run.sh: the build failed; its output is above." >&2
    exit 1
fi

# One run per machine at a time: the lock on the machine's folder is held
# from here to the report, and handed to the setup as descriptor 9.
locked=0
if [ -d "$machine" ] || { [ ! -e "$machine" ] && [ ! -L "$machine" ]; }; then
    mkdir -p -- "$machine"
    exec 9<"$machine"
    if ! flock -n 9; then
        echo "run.sh: the simulated machine in $machine is in use by another run; try again when it has ended." >&2
        exit 2
    fi
    locked=1
fi
prepare=("$build/make_machine" prepare "$machine" "$here/resources/diskette" --lock-fd 9)
[ "$new" = 0 ] || prepare+=(--new)
[ -z "$import" ] || prepare+=(--import "$import")
for each in "${files[@]}"; do prepare+=(--files "$each"); done
state=$("${prepare[@]}") || exit 2
[ "$locked" = 1 ] || exit 2  # not reached: only a folder can hold a machine
if [ "$state" = fresh ]; then
    # The new machine was made beside the folder and took its place, locked
    # until make_machine ended: the lock now goes to the folder at that path.
    # A run that starts in between takes the new machine, and this one stops.
    exec 9<"$machine"
    if ! flock -n 9; then
        echo "run.sh: the simulated machine in $machine is in use by another run; try again when it has ended." >&2
        exit 2
    fi
fi
if [ "$state" = fresh ] && [ -n "$import" ]; then
    say "A fresh machine with the registry of $import in $machine"
elif [ "$state" = fresh ]; then
    echo "A fresh Windows NT 4.0 machine in $machine"
else
    say "The simulated machine in $machine ($again --new starts over)"
fi

"$build/machine_report" snapshot "$machine" "$snapshot/before"

# Ctrl-C ends the setup, not this script, so the report still follows.
trap ':' INT
status=0
"$build/setup" --machine "$machine" --lock-fd 9 --cd 'A:\' || status=$?
trap - INT

echo
if [ "$status" -gt 128 ]; then
    echo "The setup was stopped by signal $((status - 128))$([ "$status" = 130 ] && echo ' (Ctrl+C)')."
elif [ "$status" != 0 ]; then
    echo "The setup ended with exit code $status."
fi
"$build/machine_report" compare "$snapshot/before" "$machine"
echo
say "Run $again again to meet this machine as it is now, or $again --new to start over."
exit "$status"
