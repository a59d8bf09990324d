#!/usr/bin/env bash
# The end of the session through ./run.sh on a real terminal: Ctrl+C on the
# port page of a first run, and the terminal closed there, each take out
# what the port page registered; run.sh's report says the session ended.
# Error policy: lib.sh's set -e; a check that fails says what it missed (fail).
source "$(dirname "$0")/lib.sh"
machine="$work/machine"
# Whether the registry, as the machine's programs see it (its journal
# applied), holds the touchscreen's service.
registered() { "$BUILD_DIR/machine_report" show "$machine" 'HKLM\SYSTEM\CurrentControlSet\Services\zelvok' >/dev/null 2>&1; }

start 80 24 "$SOURCE_DIR/run.sh --machine '$machine'"
wait_for "QUORVANE CORPORATION" 120
keys Enter
wait_for "COM Port Select :"
registered || fail "the port page registered nothing"
keys C-c
status=$(wait_exit 30)
[ "$status" = 130 ] || fail "after Ctrl+C run.sh ended with $status, not 130"
expect_said "Ended with the session (Ctrl+C) on the port page: the machine is as it was."
expect_transcript "Registry and drives: no change"
expect_transcript "Restart: not requested"
expect_transcript "Session: ended while the setup ran (SIGINT)"

# A closed terminal sends its programs SIGHUP: run.sh goes with it, so the
# machine itself is read.
start 80 24 "$SOURCE_DIR/run.sh --machine '$machine'"
wait_for "QUORVANE CORPORATION" 120
keys Enter
wait_for "COM Port Select :"
registered || fail "the port page registered nothing"
t kill-server
deadline=$((SECONDS + 30))
until grep -qx SIGHUP "$machine/session-end" 2>/dev/null || ((SECONDS > deadline)); do sleep 0.2; done
grep -qx SIGHUP "$machine/session-end" || fail "the closed terminal did not end the session"
! registered || fail "the registration stayed after the terminal closed"
