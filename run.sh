#!/usr/bin/env bash
# ./run.sh [OPTION...]
#   Builds the native program and runs the setup on this terminal, as a user
#   would: keys (Tab, arrows, Space, Enter, Alt+letter or the letter alone)
#   and mouse clicks. The simulated Windows NT 4.0 machine is kept in one
#   folder between runs, so a second run meets the first installation. When
#   the setup ends, prints what the run changed on that machine, keeps that
#   report in the machine's folder and says where. Exits with the setup's
#   exit status. Its options are told in one place, usage() below, which
#   ./run.sh --help prints.
#
# Error policy: set -e; a failure of the build, the machine or an option
# stops it with a message, a failure of the setup is its exit status.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/tools/build.sh"
build=$(build_dir native)
default_machine="${XDG_STATE_HOME:-${HOME:-$here}/.local/state}/quorvane-setup/machine"
machine=$default_machine
new=0
import=
files=()
show=0
show_key=
export_file=

# The terminal's width, or 80 where it reports none (or no terminal is there).
columns() {
    local size width
    size=$(stty size 2>/dev/null) || size="0 0"
    width=${size#* }
    [ "$width" -ge 20 ] 2>/dev/null && echo "$width" || echo 80
}

usage() {
    local width
    width=$(columns)
    cat <<USAGE
usage: ./run.sh [--new] [--import FILE.reg] [--files X=DIR]... [--machine DIR]
       ./run.sh --show [KEY] | --export FILE.reg [--machine DIR]
  Runs the Quorvane setup on this terminal, on a simulated Windows NT 4.0
  machine kept in a folder between runs, and then tells what the run changed.
  --new          start over on a fresh machine
  --import FILE  with --new: the machine's HKEY_LOCAL_MACHINE is that of a
                 regedit export of a real machine (REGEDIT4, or version 5.00)
  --files X=DIR  with --new: a copy of the folder DIR is drive X: (B to Z)
  --machine DIR  the machine's folder; a missing or empty folder becomes a
                 fresh machine, any other folder that holds no machine is
                 refused. Now:
USAGE
    printf '%s\n' "$machine" | fold -w "$((width - 17))" | sed 's/^/                 /'
    cat <<USAGE
  --show [KEY]   print the machine's registry (KEY and below) and files
  --export FILE  write the machine's registry to FILE as a regedit export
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
            [ -n "$2" ] || bad_usage "--machine needs a folder, and an empty name is none"
            machine=$2
            shift ;;
        --show)
            show=1
            if [ $# -ge 2 ] && [[ "$2" != --* ]]; then
                show_key=$2
                shift
            fi ;;
        --export)
            [ $# -ge 2 ] || bad_usage "--export needs the file to write"
            export_file=$2
            shift ;;
        -h|--help) usage; exit 0 ;;
        *) bad_usage "unknown option: $1" ;;
    esac
    shift
done

if [ "$show" = 1 ] || [ -n "$export_file" ]; then
    [ "$show" = 0 ] || [ -z "$export_file" ] || bad_usage "give --show or --export, not both"
    [ "$new" = 0 ] && [ -z "$import" ] && [ ${#files[@]} = 0 ] ||
        bad_usage "--show and --export read a machine; --new, --import and --files make one"
fi

# An export or a files tree is for a fresh machine: on a folder with a
# machine's mark, one without --new is refused now, not after the build
# (make_machine refuses it too, and tells every other folder).
if [ "$new" = 0 ] && [ -f "$machine/quorvane-machine" ] && { [ -n "$import" ] || [ ${#files[@]} -gt 0 ]; }; then
    echo "run.sh: $machine holds a machine already; --new starts over with $(
        [ -n "$import" ] && echo "the export" || echo "the drives given")" >&2
    exit 2
fi

# Prints its arguments as one line, broken between words at the terminal's edge.
say() {
    local width
    width=$(columns)
    printf '%s\n' "$*" | fold -s -w "$width"
}

# Runs a tool of the build: its messages name run.sh, the command the user
# ran (the tools name themselves by argv[0]).
tool() {
    local name=$1
    shift
    (exec -a run.sh "$build/$name" "$@")
}

# Brings the build of the targets up to date, quietly: it is said only when
# something is built, and its output is shown only when it fails. Keys typed
# meanwhile are not echoed: they are for no page, and the setup discards
# them before its first.
build_setup() {
    saved_terminal=""
    if [ -t 0 ] && saved_terminal=$(stty -g 2>/dev/null); then
        trap 'stty "$saved_terminal" 2>/dev/null' EXIT
        stty -echo
    fi
    source "$here/tools/build-packages"
    "$here/tools/install-packages" "${BUILD_PACKAGES[@]}" >&2
    if ! build_targets --quiet --announce "run.sh: building the setup (about a minute the first time)" native "$@"; then
        echo "run.sh: the build failed; its output is above." >&2
        exit 1
    fi
    if [ -n "$saved_terminal" ]; then
        stty "$saved_terminal"
        trap - EXIT
    fi
}

if [ "$show" = 1 ]; then
    build_setup machine_report
    if [ -n "$show_key" ]; then tool machine_report show "$machine" "$show_key"; else tool machine_report show "$machine"; fi
    exit 0
fi
if [ -n "$export_file" ]; then
    build_setup machine_report
    tool machine_report export "$machine" "$export_file"
    echo "run.sh: the registry of the machine in $machine is in $export_file" >&2
    exit 0
fi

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

build_setup setup make_machine machine_report
snapshot=$(mktemp -d)
trap 'rm -rf -- "$snapshot"' EXIT

# One run per machine at a time: the lock on the machine's folder is held
# from here to the report, and handed to the setup as descriptor 9.
lock_machine() {
    exec 9<"$machine"
    if ! flock -n 9; then
        echo "run.sh: the simulated machine in $machine is in use by another run; try again when it has ended." >&2
        exit 2
    fi
}
locked=0
if [ -d "$machine" ] || { [ ! -e "$machine" ] && [ ! -L "$machine" ]; }; then
    mkdir -p -- "$machine"
    lock_machine
    locked=1
fi
prepare=(make_machine prepare "$machine" "$here/resources/diskette" --lock-fd 9)
[ "$new" = 0 ] || prepare+=(--new)
[ -z "$import" ] || prepare+=(--import "$import")
for each in "${files[@]}"; do prepare+=(--files "$each"); done
state=$(tool "${prepare[@]}") || exit 2
[ "$locked" = 1 ] || exit 2  # not reached: only a folder can hold a machine
if [ "$state" = fresh ]; then
    # The new machine was made beside the folder and took its place, locked
    # until make_machine ended: the lock now goes to the folder at that path.
    # A run that starts in between takes the new machine, and this one stops.
    lock_machine
fi
if [ "$state" = fresh ] && [ -n "$import" ]; then
    say "A fresh machine with the registry of $import in $machine"
    # The setup's pages take the whole terminal: the import's summary above
    # is read first, at the user's pace.
    printf 'Press Enter to start the setup. '
    read -r _ || true
elif [ "$state" = fresh ]; then
    echo "A fresh Windows NT 4.0 machine in $machine"
else
    say "The simulated machine in $machine ($again --new starts over)"
fi

tool machine_report snapshot "$machine" "$snapshot/before"

# Ctrl-C ends the setup, not this script, so the report still follows.
trap ':' INT
status=0
"$build/setup" --machine "$machine" --lock-fd 9 --cd 'A:\' || status=$?
trap - INT

echo
tool machine_report compare "$snapshot/before" "$machine" --status "$status" --save "$snapshot/report.txt"
echo
say "Run $again again to meet this machine as it is now, or $again --new to start over."
if kept=$(tool machine_report keep "$machine" "$snapshot/report.txt"); then
    say "This run's report is kept in $kept"
fi
exit "$status"
