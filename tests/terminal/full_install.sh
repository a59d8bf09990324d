#!/usr/bin/env bash
# A whole installation by keyboard alone, through ./run.sh on a real terminal:
# the pages' texts, Tab, arrows, Space, Alt+letter, a bare mnemonic letter and
# Enter; then the report of what the run wrote and the restart request.
# Error policy: lib.sh's set -e; a check that fails says what it missed (fail).
source "$(dirname "$0")/lib.sh"
machine="$work/machine"

# Without a terminal the command says how to use it, and ends.
status=0
timeout 60 "$SOURCE_DIR/run.sh" --machine "$machine" </dev/null >"$work/no-terminal" 2>&1 || status=$?
[ "$status" = 2 ] || fail "run.sh without a terminal ended with $status"
grep -q "not a terminal" "$work/no-terminal" && grep -q "usage: ./run.sh" "$work/no-terminal" ||
    fail "run.sh without a terminal said: $(cat "$work/no-terminal")"
[ ! -e "$machine" ] || fail "run.sh without a terminal made a machine"

start 80 24 "$SOURCE_DIR/run.sh --machine '$machine'"

# Welcome: the focus starts on Next; Tab and Shift+Tab go round to it again.
wait_for "QUORVANE CORPORATION" 120
wait_for "Quorvane TouchScreen Driver For WINDOWS NT"
wait_for "Version :  1.00.A0 <Bate 1>"
wait_for 'Please click "Next" to continue.'
wait_for "[[Next >> (N)]]"
focused "Next >> ("
keys Tab
focused "Cancel ("
keys Tab
focused "Next >> ("
keys BTab
focused "Cancel ("
keys BTab
focused "Next >> ("
keys Enter

# Port: Tab to the checked COM 1, then two steps down the group to COM 3.
wait_for "COM Port Select :"
wait_for "(*)COM 1"
keys Tab Tab Tab
focused "COM 1"
keys Down
wait_for "(*)COM 2"
keys Down
wait_for "(*)COM 3"
screen | grep -qF "( )COM 1" || fail "COM 1 is still checked"
# Alt+N moves the focus to Next as it clicks it, so Back (the bare letter B)
# returns to the port page with the focus on Next, as on Windows.
keys M-n
wait_for "Quorvane Right Button ON"
keys b
wait_for "COM Port Select :"
focused "Next >> ("
wait_for "(*)COM 3"
keys Enter

# Right button: Tab to the check box, Space ticks it, Alt+N goes on.
wait_for "[ ] Quorvane Right Button ON"
keys Tab Tab Tab
focused "Quorvane Right Button ON"
keys Space
wait_for "[x] Quorvane Right Button ON"
keys M-n

# Summary: the choices, then the bare letter N.
wait_for "COM Port Setting : COM 3"
wait_for "Right Button Setting :  ON"
wait_for "Now you completed Quorvane"
keys n

# Install: the work runs on a timer, then Reboot takes the focus.
wait_for "Installation Driver OK !!"
focused "Reboot  ("
keys Enter

status=$(wait_exit 30)
[ "$status" = 0 ] || fail "run.sh ended with $status"
expect_said "Installed: the driver in C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS, its programs in C:\\WINNT\\Profiles\\All Users\\Start Menu\\Programs\\QUORVANE; a restart was requested. What this run changed"
expect_transcript "Registry keys added:"
# CurrentControlSet is a link: the keys are the control set's own.
expect_transcript "HKLM\\SYSTEM\\ControlSet001\\Services\\zelvok\\Parameters"
expect_transcript '"ImagePath" = "System32\\DRIVERS\\zelvok.sys"'
expect_transcript '"Start" = dword:00000001 (1)'
expect_transcript '"OverrideHardwareBitstring" = dword:00000003 (COM 3)'
expect_transcript '"RightButton" = dword:00000001 (1)'
expect_transcript "C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS  (new, 363 bytes)"
for program in PADCLEAR ALIGNPAD SETPAD; do
    expect_transcript "Start Menu\\Programs\\QUORVANE\\$program.EXE  (new,"
done
expect_transcript "Restart: requested (reboot flags=0x2)"

# The report tells what is on the machine.
grep -q '"OverrideHardwareBitstring"=dword:00000003' "$machine/registry.reg" || fail "the port is not in the registry"
cmp -s "$SOURCE_DIR/resources/diskette/ZELVOK.SYS" "$machine/drives/C/WINNT/SYSTEM32/DRIVERS/ZELVOK.SYS" ||
    fail "the driver was not copied byte for byte"
[ "$(cat "$machine/restart")" = "reboot flags=0x2" ] || fail "the restart file holds: $(cat "$machine/restart")"
echo "full installation by keyboard: passed"
