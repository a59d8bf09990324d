#!/usr/bin/env bash
# machine_report, the run command's report: every kind of change a run
# makes between a snapshot and the report, as the record of the run tells
# them, nothing for an untouched machine, and a clear error for a registry
# file it cannot read.
# Error policy: lib.sh's set -e; a check that fails says what it missed (fail).
source "$(dirname "$0")/../terminal/lib.sh"
tool="$BUILD_DIR/machine_report"
maker="$BUILD_DIR/make_machine"
runner="$BUILD_DIR/tests/scenario_runner"
expect() { grep -qF -- "$1" "$work/report" || { cat "$work/report" >&2; fail "the report lacks: $1"; }; }

machine="$work/machine"
"$maker" create "$machine" "$SOURCE_DIR/resources/diskette"
"$tool" snapshot "$machine" "$work/before"
"$tool" compare "$work/before" "$machine" >"$work/report"
expect "Registry and drives: no change"
expect "Restart: not requested"
grep -qF "Session:" "$work/report" && fail "a session end is reported for an untouched machine"

# Change the machine in every way the report tells, as a run does: through
# the machine's calls, here a scenario's steps (scenario_runner --machine).
play() {
    printf '%s\n' "$@" >"$work/steps.scn"
    "$runner" --machine "$machine_played" "$work/steps.scn" >"$work/played" || { cat "$work/played" >&2; fail "the steps failed"; }
}
machine_played=$machine
"$tool" snapshot "$machine" "$work/before"
play 'reg-set "HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion" SystemRoot sz "D:\\NT"' \
    'reg-delete-value "HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders" "Common Programs"' \
    'reg-set HKLM\SOFTWARE\Test Blob hex(3) 01,02,03' 'reg-set HKLM\SOFTWARE\Test Name sz "back\\slash"' \
    'delete %DISK%\SETPAD.EXE' 'delete %WINDIR%\SYSTEM32\DRIVERS' 'file %DISK%\ZELVOK.SYS "changed\n"' \
    'mkdir C:\NEW' 'file C:\NEW\ONE.TXT "x"'
echo "shutdown flags=0x1" >>"$machine/restart"
echo "SIGHUP" >>"$machine/session-end"

"$tool" compare "$work/before" "$machine" >"$work/report"
expect "Registry keys added:"
expect "    HKLM\SOFTWARE\Test"
expect "[HKLM\SOFTWARE\Test]"
expect '"Blob" = hex:01,02,03'
expect '"Name" = "back\\slash"'
expect '"SystemRoot" = "D:\\NT"  (was "C:\\WINNT")'
expect "Registry values removed:"
expect '"Common Programs" = "C:\\WINNT\\Profiles\\All Users\\Start Menu\\Programs"'
expect "Folders made:"
expect "    C:\NEW"
expect "C:\NEW\ONE.TXT  (new, 1 bytes)"
expect "A:\ZELVOK.SYS  (changed, 8 bytes)"
expect "Files deleted:"
expect "    A:\SETPAD.EXE"
expect "Folders removed:"
expect "    C:\WINNT\SYSTEM32\DRIVERS"
expect "Restart: requested (shutdown flags=0x1)"
expect "Session: ended while the setup ran (SIGHUP)"
grep -qF "PADCLEAR" "$work/report" && fail "an untouched file is reported"
# The record of the run ends with its report, and the changes it kept in
# the journal go into this small machine's registry.reg.
[ ! -e "$machine/run-record" ] && [ ! -e "$machine/registry.journal" ] || fail "the record outlived its report"
grep -qF '"SystemRoot"="D:\\NT"' "$machine/registry.reg" || fail "registry.reg lacks the run's changes"

# A whole installation, then a second one over it: the second writes every
# file again, the same.
printf '%s\n' run 'page IDD_WELCOME' 'click IDC_NEXT' 'page IDD_PORT' 'click IDC_NEXT' 'page IDD_RIGHT_BUTTON' \
    'click IDC_NEXT' 'page IDD_SUMMARY' 'click IDC_NEXT' 'page IDD_INSTALL' 'wait enabled IDC_REBOOT' \
    'click IDC_REBOOT' 'exit 0' >"$work/install.scn"
"$maker" create "$work/installed" "$SOURCE_DIR/resources/diskette" >/dev/null
"$runner" --machine "$work/installed" "$work/install.scn" >"$work/played" || { cat "$work/played" >&2; fail "no installation"; }
"$tool" snapshot "$work/installed" "$work/again"
"$runner" --machine "$work/installed" "$work/install.scn" >"$work/played" || { cat "$work/played" >&2; fail "no second installation"; }
"$tool" compare "$work/again" "$work/installed" --status 0 >"$work/report"
expect "C:\WINNT\SYSTEM32\DRIVERS\ZELVOK.SYS  (written again, the same 363 bytes)"
expect "QUORVANE\ALIGNPAD.EXE  (written again, the same 363 bytes)"
grep -qF "Registry values" "$work/report" && fail "the same choices are reported as changes"

# A registry file that is not REGEDIT4 is told, not read as empty; so is
# an empty one.
"$tool" snapshot "$machine" "$work/before"
printf 'not a registry\n' >"$machine/registry.reg"
if "$tool" compare "$work/before" "$machine" >"$work/report" 2>"$work/error"; then
    fail "an unreadable registry was compared"
fi
grep -q "registry.reg: line 1" "$work/error" || fail "no reason given: $(cat "$work/error")"
: >"$machine/registry.reg"
"$tool" snapshot "$machine" "$work/empty" 2>"$work/error" && fail "an empty registry was taken"
grep -q "registry.reg: line 1: the file is empty" "$work/error" || fail "not said to be empty: $(cat "$work/error")"

# What is planted in the machine is refused, never followed or waited on:
# the outside stays as it was.
outside="$work/outside"
mkdir -p "$outside/drives/C"
echo "host data" >"$outside/registry.reg"
echo "host file" >"$outside/drives/C/HOST.TXT"
rm "$machine/registry.reg"
ln -s "$outside/registry.reg" "$machine/registry.reg"
"$tool" snapshot "$machine" "$work/linked" 2>"$work/error" && fail "a registry link was read"
grep -q "registry.reg: it is, or lies behind, a symbolic link" "$work/error" || fail "no reason: $(cat "$work/error")"
rm "$machine/registry.reg"
mkfifo "$machine/registry.reg"
timeout 10 "$tool" snapshot "$machine" "$work/fifo" 2>"$work/error" && fail "a FIFO was read as the registry"
grep -q "registry.reg: it is a FIFO, not a regular file" "$work/error" || fail "no reason: $(cat "$work/error")"
rm "$machine/registry.reg"
mv "$machine/drives" "$work/drives.real"
ln -s "$outside/drives" "$machine/drives"
"$tool" snapshot "$machine" "$work/drives-link" 2>"$work/error" && fail "a drives link was followed"
grep -q "drives: it is a symbolic link" "$work/error" || fail "no reason: $(cat "$work/error")"
[ "$(cat "$outside/registry.reg" "$outside/drives/C/HOST.TXT")" = "host data
host file" ] || fail "the outside changed"
rm "$machine/drives"
mv "$work/drives.real" "$machine/drives"
# A second name of an outside file is not read: at the restart file the
# snapshot refuses it by name.
echo "reboot flags=0x2" >"$outside/restart"
ln -f "$outside/restart" "$machine/restart"
"$tool" snapshot "$machine" "$work/hard-link" 2>"$work/error" && fail "a hard-linked restart file was read"
grep -q "restart: it has 2 hard links" "$work/error" || fail "no reason: $(cat "$work/error")"
rm "$machine/restart"
rm "$outside/restart"
# A mark with a second name (cp -al) is refused as such, by the report and
# by a run, and nothing is written.
ln "$machine/quorvane-machine" "$outside/mark"
for command in "$tool snapshot $machine $work/linked-mark" "$maker prepare $machine $SOURCE_DIR/resources/diskette"; do
    $command >/dev/null 2>"$work/error" && fail "$command took a hard-linked mark"
    grep -qF "$machine/quorvane-machine has 2 hard links" "$work/error" || fail "$command said: $(cat "$work/error")"
done
[ "$(stat -c %h "$outside/mark")" = 2 ] && [ ! -e "$work/linked-mark" ] || fail "something was written"
rm "$outside/mark"

# A file of gigabytes (a page file) that the run leaves alone is not even
# looked at: the report of the machine costs what it does without it.
# small VERB...: the tool, failing when it takes 300 MB or more (its peak).
small() {
    /usr/bin/time -f %M -o "$work/peak" "$tool" "$@"
    [ "$(cat "$work/peak")" -lt 300000 ] || fail "$1 took $(cat "$work/peak") KB"
}
truncate -s 2G "$machine/drives/C/pagefile.sys"
small snapshot "$machine" "$work/large"
play 'file C:\NEW\TWO.TXT "y"'
small compare "$work/large" "$machine" >"$work/report"
expect "C:\NEW\TWO.TXT  (new, 1 bytes)"
grep -qF "pagefile" "$work/report" && fail "the untouched page file is reported"
rm "$machine/drives/C/pagefile.sys"

# The touchscreen's port is shown as its COM port.
"$tool" snapshot "$machine" "$work/port"
play 'reg-set HKLM\SYSTEM\CurrentControlSet\Services\zelvok\Parameters OverrideHardwareBitstring dword 3' \
    'reg-set HKLM\SYSTEM\CurrentControlSet\Services\zelvok\Parameters Mode dword 1'
"$tool" compare "$work/port" "$machine" >"$work/report"
expect '"OverrideHardwareBitstring" = dword:00000003 (COM 3)'
expect '"Mode" = dword:00000001 (1)'

# The placeholders of an import are marked: one replaced, one deleted.
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\one]\r\n"ImagePath"="C:\\\\one.sys"\r\n\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\two]\r\n"ImagePath"="C:\\\\two.sys"\r\n' >"$work/services.reg"
"$maker" create "$work/imported" "$SOURCE_DIR/resources/diskette" --import "$work/services.reg" >/dev/null
"$tool" snapshot "$work/imported" "$work/placeholders"
machine_played=$work/imported
play 'file C:\one.sys "real\n"' 'delete C:\two.sys'
machine_played=$machine
"$tool" compare "$work/placeholders" "$work/imported" >"$work/report"
expect "C:\\one.sys  (replaced the import's placeholder, 5 bytes)"
expect "C:\\two.sys  (the import's placeholder)"

# The report's first line says how the run ended, from what the stand-in
# recorded of the program's end (program-end), the session's end, and what
# changed: each case on a machine with an earlier installation on COM 3.
ended="$work/ended"
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\zelvok\\Parameters]\r\n"OverrideHardwareBitstring"=dword:00000003\r\n' \
    >"$work/installed.reg"
"$maker" create "$ended" "$SOURCE_DIR/resources/diskette" --import "$work/installed.reg" >/dev/null
drivers='drives/C/WINNT/SYSTEM32/DRIVERS' programs='drives/C/WINNT/Profiles/All Users/Start Menu/Programs/QUORVANE'
box='The Quorvane touchscreen driver runs on 32-bit Windows only, and this Windows is 64-bit.'
while IFS='|' read -r status end session files first; do
    rm -f "$ended/program-end" "$ended/session-end" "$ended/restart"
    "$tool" snapshot "$ended" "$work/ending"
    [ -z "$end" ] || printf '%s\n' "$end" >>"$ended/program-end"
    [ -z "$session" ] || printf '%s\n' "$session" >>"$ended/session-end"
    if [ "$files" = installed ]; then
        machine_played=$ended
        play "file C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS \"new\"" \
            "mkdir \"C:\\WINNT\\Profiles\\All Users\\Start Menu\\Programs\\QUORVANE\"" \
            "file \"C:\\WINNT\\Profiles\\All Users\\Start Menu\\Programs\\QUORVANE\\PADCLEAR.EXE\" \"new\""
        machine_played=$machine
        echo "reboot flags=0x2" >"$ended/restart"
    fi
    "$tool" compare "$work/ending" "$ended" --status "$status" >"$work/report"
    [ "$(head -n 1 "$work/report")" = "$first" ] || fail "the report began: $(head -n 2 "$work/report"), not: $first"
    rm -rf "$ended/$programs" "$ended/$drivers/ZELVOK.SYS"
done <<CASES
0|closed 125 1044="Reboot" 1072="Installation Driver OK !!" 1073="Restart to load the driver."||installed|Installed: the driver in C:\WINNT\SYSTEM32\DRIVERS\ZELVOK.SYS, its programs in C:\WINNT\Profiles\All Users\Start Menu\Programs\QUORVANE; a restart was requested.
0|closed 125 1044="Reboot" 1072="Cannot write SETPAD.EXE"||installed|Installed, but the install page said "Cannot write SETPAD.EXE": the driver in C:\WINNT\SYSTEM32\DRIVERS\ZELVOK.SYS, its programs in C:\WINNT\Profiles\All Users\Start Menu\Programs\QUORVANE; a restart was requested.
0|closed 125 1044="Close  (&C)" 1072="ZELVOK.SYS not found"|||Not installed: the install page said "ZELVOK.SYS not found", and the setup undid what it had done: the machine is as it was, its earlier installation of the touchscreen (COM 3) kept.
0|closed 121 1061="Next >> (&N)" 1062="Cancel (&C)"|||Cancelled: the machine is as it was, its earlier installation of the touchscreen (COM 3) kept.
130|open 122 1003="COM &1"|SIGINT||Ended with the session (Ctrl+C) on the port page: the machine is as it was, its earlier installation of the touchscreen (COM 3) kept.
0|closed 0 65535="$box" 1="OK"|||Refused with a message box ("$box"): the machine is as it was, its earlier installation of the touchscreen (COM 3) kept.
0|none|||Ended before its first page: the machine is as it was, its earlier installation of the touchscreen (COM 3) kept.
137||||The setup was stopped by signal 9: the machine is as it was, its earlier installation of the touchscreen (COM 3) kept.
CASES

# Reports are kept in the machine's folder by number, never through a link.
echo "report one" >"$work/report.txt"
first=$("$tool" keep "$machine" "$work/report.txt")
second=$("$tool" keep "$machine" "$work/report.txt")
[[ "$first" == "$machine/reports/0001-"*.txt && "$second" == "$machine/reports/0002-"*.txt ]] ||
    fail "kept as $first and $second"
[ "$(cat "$second")" = "report one" ] || fail "the kept report holds: $(cat "$second")"
rm -r "$machine/reports"
ln -s "$outside" "$machine/reports"
"$tool" keep "$machine" "$work/report.txt" 2>"$work/error" && fail "a report was kept through a link"
grep -qF "$machine/reports" "$work/error" || fail "no reason: $(cat "$work/error")"
[ -z "$(find "$outside" -name '0*')" ] || fail "a report went outside"
rm "$machine/reports"

# Making a machine where one is refuses; so does a wrong command line.
"$maker" create "$machine" "$SOURCE_DIR/resources/diskette" 2>"$work/error" && fail "a machine was made over another"
grep -q "not empty" "$work/error" || fail "no reason given: $(cat "$work/error")"
"$tool" compare "$work/before" 2>/dev/null && fail "a missing argument was taken"
echo "machine report: passed"
