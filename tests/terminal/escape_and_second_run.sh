#!/usr/bin/env bash
# Through ./run.sh on a real terminal: a terminal too small for the page gets
# a message until it grows; Escape and the close box change nothing; clicks
# pick a port; a second run on the same machine shows the first run's port.
# Error policy: lib.sh's set -e; a check that fails says what it missed (fail).
source "$(dirname "$0")/lib.sh"
machine="$work/machine"

# Too small at first: a message, then the page once the terminal is larger.
start 40 14 "$SOURCE_DIR/run.sh --machine '$machine'"
wait_for "The terminal is too small" 120
keys Enter  # keys do nothing while the page cannot be seen
sleep 1     # the key is read before the terminal grows
t resize-window -t "$RUN_PANE" -x 80 -y 24
wait_for "QUORVANE CORPORATION"
screen | grep -qF "too small" && fail "the message stayed"

# Escape on the welcome page changes nothing.
keys Escape
still_shows "QUORVANE CORPORATION"
keys Enter
wait_for "COM Port Select :"
# Neither Escape nor the close box is the page's Cancel button.
keys Escape
still_shows "COM Port Select :"
click "[X]"
still_shows "COM Port Select :"
# A click picks COM 4.
click "( )COM 4"
wait_for "(*)COM 4"
keys Enter
wait_for "Quorvane Right Button ON"
keys Escape
still_shows "Quorvane Right Button ON"
keys Enter
wait_for "COM Port Setting : COM 4"
keys Escape
still_shows "COM Port Setting : COM 4"
# Cancel, by its Alt+letter, undoes what this run registered.
keys M-c
status=$(wait_exit 30)
[ "$status" = 0 ] || fail "run.sh ended with $status"
expect_transcript "A fresh Windows NT 4.0 machine in $machine"
expect_said "Cancelled: the machine is as it was. What this run changed"
expect_transcript "Registry and drives: no change"
expect_transcript "Restart: not requested"

# A first installation with COM 2, by keys alone.
start 80 24 "$SOURCE_DIR/run.sh --machine '$machine'"
wait_for "QUORVANE CORPORATION" 120
keys Enter
wait_for "(*)COM 1"
keys Tab Tab Tab Down
wait_for "(*)COM 2"
keys Enter
wait_for "Quorvane Right Button ON"
keys Enter
wait_for "COM Port Setting : COM 2"
keys Enter
wait_for "Installation Driver OK !!"
keys Enter
[ "$(wait_exit 30)" = 0 ] || fail "the first installation failed"
expect_transcript "The simulated machine in $machine"
expect_transcript '"OverrideHardwareBitstring" = dword:00000002 (COM 2)'

# The second run meets it: COM 2 is checked and summarised. A click moves
# it to COM 4, and the report tells the change and the files written again.
start 80 24 "$SOURCE_DIR/run.sh --machine '$machine'"
wait_for "QUORVANE CORPORATION" 120
keys Enter
wait_for "(*)COM 2"
screen | grep -qF "( )COM 1" || fail "COM 1 is checked on the second run"
keys Enter
wait_for "Quorvane Right Button ON"
keys Enter
wait_for "COM Port Setting : COM 2"
keys b
wait_for "Quorvane Right Button ON"
keys b
wait_for "(*)COM 2"
click "( )COM 4"
wait_for "(*)COM 4"
keys n
wait_for "Quorvane Right Button ON"
keys n
wait_for "COM Port Setting : COM 4"
keys n
wait_for "Installation Driver OK !!"
keys r
[ "$(wait_exit 30)" = 0 ] || fail "the second run failed"
# At 80 columns the change takes two lines, broken between words.
expect_transcript '"OverrideHardwareBitstring" = dword:00000004 (COM 4)  (was dword:00000002'
expect_transcript '          (COM 2))'
expect_transcript "C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS  (written again, the same 363 bytes)"
expect_transcript "Restart: requested (reboot flags=0x2)"
transcript | grep -qF "Registry keys added" && fail "the second run added keys"
grep -q '"OverrideHardwareBitstring"=dword:00000004' "$machine/registry.reg" || fail "COM 4 was not saved"

# A third whose driver copy fails (cut short, as on a full disk) is undone,
# and says so; the second's installation stays.
start 120 30 "STANDIN_FAIL=CopyFileA-cut-short $SOURCE_DIR/run.sh --machine '$machine'"
wait_for "QUORVANE CORPORATION" 120
keys Enter
wait_for "(*)COM 4"
keys Tab Tab Tab Up
wait_for "(*)COM 3"
keys Enter
wait_for "Quorvane Right Button ON"
keys Enter
wait_for "COM Port Setting : COM 3"
keys Enter
wait_for "Cannot write ZELVOK.SYS"
keys Enter
[ "$(wait_exit 30)" = 0 ] || fail "the failed run did not end with 0"
expect_said "Not installed: the install page said \"Cannot write ZELVOK.SYS\", and the setup undid what it had done: the machine is as it was, its earlier installation of the touchscreen (COM 4) kept."
grep -q '"OverrideHardwareBitstring"=dword:00000004' "$machine/registry.reg" || fail "COM 4 was not kept"
echo "escape, close box, click and second run: passed"
