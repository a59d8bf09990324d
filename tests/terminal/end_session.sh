#!/usr/bin/env bash
# The end of the session through ./run.sh on a real terminal: Ctrl+C on the
# port page of a first run, and the terminal closed there, each take out
# what the port page registered; run.sh's report says the session ended.
# Error policy: lib.sh's set -e; a check that fails says what it missed (fail).
source "$(dirname "$0")/lib.sh"
machine="$work/machine"
zelvok='Services\zelvok'

start 80 24 "$SOURCE_DIR/run.sh --machine '$machine'"
wait_for "QUORVANE CORPORATION" 120
keys Enter
wait_for "COM Port Select :"
grep -qF "$zelvok" "$machine/registry.reg" || fail "the port page registered nothing"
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
grep -qF "$zelvok" "$machine/registry.reg" || fail "the port page registered nothing"
t kill-server
deadline=$((SECONDS + 30))
until grep -qx SIGHUP "$machine/session-end" 2>/dev/null || ((SECONDS > deadline)); do sleep 0.2; done
grep -qx SIGHUP "$machine/session-end" || fail "the closed terminal did not end the session"
! grep -qF "$zelvok" "$machine/registry.reg" || fail "the registration stayed after the terminal closed"
