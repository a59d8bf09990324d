#!/usr/bin/env bash
# ./run.sh on folders that are not a machine, on a machine in use, and what it
# says: the build (said only when something is built, keys typed meanwhile
# not echoed), a failed build, a bad option and a conflict of options (said
# before any build), Ctrl+C (the end of the session) and its exit status,
# the hints with the machine's folder, stale temporary files of a killed run.
# Error policy: lib.sh's set -e; a check that fails says what it missed (fail).
source "$(dirname "$0")/lib.sh"

# contents PATH: every entry with its kind and bytes, to compare before and after.
contents() {
    if [ -d "$1" ]; then
        (cd "$1" && find . -printf '%p %y %s %m\n' | sort && find . -type f -exec sha1sum {} + | sort)
    else
        ls -l "$1" && sha1sum "$1"
    fi
}

# A build with work to do, as the first one: a cmake before the real one that
# says it compiles, takes a few seconds, and leaves a mark that it ran.
mkdir "$work/slow-build"
real_cmake=$(command -v cmake)
cat >"$work/slow-build/cmake" <<SLOW
#!/bin/sh
if [ "\$1" = --build ]; then
    echo "[  1%] Building CXX object slow.o"
    : >"$work/slow-build/built"
    sleep 4
fi
exec "$real_cmake" "\$@"
SLOW
chmod +x "$work/slow-build/cmake"
slow_build="PATH='$work/slow-build':\$PATH"

# run_to_end COMMAND: runs it on a wide terminal until it ends; its exit
# status in $status.
run_to_end() {
    start 120 30 "$1"
    status=$(wait_exit 120)
}

# A bad option is named, and an empty folder name refused as such; no
# terminal is needed to be told.
if "$SOURCE_DIR/run.sh" --bogus >"$work/out" 2>&1; then fail "run.sh took --bogus"; fi
grep -qF "run.sh: unknown option: --bogus" "$work/out" || fail "the bad option is not named: $(cat "$work/out")"
status=0
"$SOURCE_DIR/run.sh" --machine '' >"$work/out" 2>&1 || status=$?
[ "$status" = 2 ] && grep -qF "run.sh: --machine needs a folder, and an empty name is none" "$work/out" ||
    fail "--machine '' ended with $status: $(cat "$work/out")"
# --help breaks a long default folder at the edge of 80 columns, indented.
long="$work/$(printf 'a%.0s' $(seq 1 70))/$(printf 'b%.0s' $(seq 1 70))"
XDG_STATE_HOME=$long "$SOURCE_DIR/run.sh" --help >"$work/out" </dev/null
awk 'length > 80 { exit 1 }' "$work/out" || fail "--help passes 80 columns: $(cat "$work/out")"
[ "$(sed -n '/Now:$/,/--show/p' "$work/out" | sed '1d;$d;s/^ *//' | tr -d '\n')" = "$long/quorvane-setup/machine" ] ||
    fail "--help does not show the default folder whole: $(cat "$work/out")"

# An export or a files tree for a machine that is there already, without
# --new, is refused at once, before anything is built.
"$BUILD_DIR/make_machine" create "$work/existing" "$SOURCE_DIR/resources/diskette"
printf 'REGEDIT4\r\n' >"$work/empty.reg"
for option in "--import $work/empty.reg:the export" "--files C=$work/slow-build:the drives given"; do
    run_to_end "$slow_build $SOURCE_DIR/run.sh ${option%%:*} --machine '$work/existing'"
    [ "$status" = 2 ] || fail "${option%%:*} without --new ended with $status"
    expect_transcript "run.sh: $work/existing holds a machine already; --new starts over with ${option#*:}"
    [ ! -e "$work/slow-build/built" ] && ! transcript | grep -qF "building" ||
        fail "${option%%:*} without --new was refused only after a build"
done

# Folders that hold no machine are refused by --machine and by --new, and
# nothing in them changes. The first is the folder of the first report: a
# registry.reg that is no machine's, empty drives and the user's file.
lookalike="$work/lookalike"
mkdir -p "$lookalike/drives"
echo hi >"$lookalike/registry.reg"
echo mine >"$lookalike/important.txt"
home="$work/home"
mkdir -p "$home/Documents"
echo mine >"$home/.profile"
echo mine >"$work/file"
for folder in "$lookalike" "$home" "$work/file"; do
    before=$(contents "$folder")
    for option in "" "--new"; do
        run_to_end "$SOURCE_DIR/run.sh $option --machine '$folder'"
        [ "$status" = 2 ] || fail "run.sh $option --machine $folder ended with $status"
        # The build is up to date: nothing is said of it.
        transcript | grep -qF "building the setup" && fail "a build with nothing to do was announced"
        transcript | grep -q "^run.sh: .*nothing was changed" || fail "no refusal for $option $folder"
        transcript | grep -qE "(make_machine|machine_report): " && fail "a tool's name is in run.sh's messages"
        transcript | grep -qE "The simulated machine in|A fresh Windows" && fail "a refused folder was called a machine"
        [ "$(contents "$folder")" = "$before" ] || fail "run.sh $option changed $folder"
    done
done
expect_transcript "$work/file is not a folder"

# A machine with the user's file beside it is not started over.
machine="$work/machine"
"$BUILD_DIR/make_machine" create "$machine" "$SOURCE_DIR/resources/diskette"
echo mine >"$machine/important.txt"
run_to_end "$SOURCE_DIR/run.sh --new --machine '$machine'"
[ "$status" = 2 ] || fail "--new on a machine with the user's file ended with $status"
expect_transcript "holds files that are not the machine's (important.txt); nothing was changed"
[ -f "$machine/drives/A/ZELVOK.SYS" ] && [ "$(cat "$machine/important.txt")" = mine ] || fail "--new removed something"
rm "$machine/important.txt"

# Nor by an import that is refused: the machine stays as it was.
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n"v"=hex:zz\r\n' >"$work/broken.reg"
before=$(contents "$machine")
run_to_end "$SOURCE_DIR/run.sh --new --import '$work/broken.reg' --machine '$machine'"
[ "$status" = 2 ] || fail "--new --import of a broken export ended with $status"
expect_transcript "broken.reg: line 4: bad hex byte"
[ "$(contents "$machine")" = "$before" ] || fail "a refused import changed the machine"

# A temporary file left by a killed copy goes on the next run, and is no
# change of that run. Ctrl+C stops the setup; run.sh ends with its status,
# and the hints name the machine's folder.
mkdir -p "$machine/temporaries"
printf partial >"$machine/temporaries/copy~k2l4m9xq0z"
start 120 30 "$slow_build $SOURCE_DIR/run.sh --machine '$machine'"
# Keys typed while it builds are for no page: not echoed, and the first
# page stays.
wait_for "run.sh: building the setup (about a minute the first time)" 120
keys n Enter n x y z z y
sleep 1
screen | grep -qF "xyzzy" && fail "keys typed during the build were echoed"
wait_for "QUORVANE CORPORATION" 120
still_shows "QUORVANE CORPORATION"
keys C-c
# Ctrl+C ends the session: the pages hear it as a log-off, then the program
# ends with 128 + SIGINT, the terminal restored.
status=$(wait_exit 30)
[ "$status" = 130 ] || fail "after Ctrl+C run.sh ended with $status, not the setup's 130"
expect_transcript "removed $machine/temporaries/copy~k2l4m9xq0z, left by a run that was cut short"
expect_said "Ended with the session (Ctrl+C) on the welcome page: the machine is as it was."
expect_transcript "Registry and drives: no change"
expect_transcript "Session: ended while the setup ran (SIGINT)"
# The hint is broken between words at the terminal's edge.
expect_transcript "Run ./run.sh --machine $machine again to meet this machine as it is now, or ./run.sh --machine"
expect_transcript "$machine --new to start over."
[ ! -e "$machine/temporaries/copy~k2l4m9xq0z" ] || fail "the stale temporary file stayed"

# A terminal that reports no size: lines are broken at 80 columns.
start 120 30 "stty cols 0 rows 0; $SOURCE_DIR/run.sh --machine '$machine'"
wait_for "QUORVANE CORPORATION" 120
keys M-c
status=$(wait_exit 30)
[ "$status" = 0 ] || fail "on a terminal of no size run.sh ended with $status"
expect_transcript "This run's report is kept in"

# Two runs on one machine: the second says so and changes nothing, the
# first goes on undisturbed.
start 120 30 "$SOURCE_DIR/run.sh --machine '$machine'"
wait_for "QUORVANE CORPORATION" 120
t new-session -d -s second -x 120 -y 30 -e BUILD_DIR="$BUILD_DIR" \
    "$SOURCE_DIR/run.sh --machine '$machine'; echo \$? >'$work/second.status'"
deadline=$((SECONDS + 120))
until [ -s "$work/second.status" ] || ((SECONDS > deadline)); do sleep 0.2; done
[ "$(cat "$work/second.status" 2>/dev/null)" = 2 ] || fail "the second run did not stop with 2"
t capture-pane -p -J -S - -t =second: | grep -qF "is in use by another run" || fail "the second run did not say why"
t capture-pane -p -J -S - -t =second: | grep -qF "What this run changed" && fail "the second run made a report"
still_shows "QUORVANE CORPORATION"
keys Enter
wait_for "COM Port Select :"

# A build that fails shows its output.
mkdir -p "$work/broken-build"
echo "not a cache" >"$work/broken-build/CMakeCache.txt"
run_to_end "BUILD_DIR='$work/broken-build' $SOURCE_DIR/run.sh --machine '$machine'"
[ "$status" = 1 ] || fail "a failed build ended with $status"
expect_transcript "run.sh: the build failed; its output is above."
transcript | grep -qi "error" || fail "the build's own output is not shown"
echo "machine safety of the run command: passed"
