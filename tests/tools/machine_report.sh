#!/usr/bin/env bash
# machine_report, the run command's report: every kind of change between a
# snapshot and the machine now, nothing for an untouched machine, and a clear
# error for a registry file it cannot read.
# Error policy: lib.sh's set -e; a check that fails says what it missed (fail).
source "$(dirname "$0")/../terminal/lib.sh"
tool="$BUILD_DIR/machine_report"
maker="$BUILD_DIR/make_machine"
expect() { grep -qF -- "$1" "$work/report" || { cat "$work/report" >&2; fail "the report lacks: $1"; }; }

machine="$work/machine"
"$maker" create "$machine" "$SOURCE_DIR/resources/diskette"
"$tool" snapshot "$machine" "$work/before"
"$tool" compare "$work/before" "$machine" >"$work/report"
expect "Registry and drives: no change"
expect "Restart: not requested"
grep -qF "Session:" "$work/report" && fail "a session end is reported for an untouched machine"

# Change the machine in every way the report tells.
key='[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion]'
{
    sed -e 's/"SystemRoot"="C:\\\\WINNT"/"SystemRoot"="D:\\\\NT"/' \
        -e '/"Common Programs"=/d' "$machine/registry.reg"
    printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\r\n"Blob"=hex:01,02,03\r\n"Name"="back\\\\slash"\r\n\r\n'
} >"$work/registry.reg"
mv "$work/registry.reg" "$machine/registry.reg"
rm "$machine/drives/A/SETPAD.EXE"
rmdir "$machine/drives/C/WINNT/SYSTEM32/DRIVERS"
echo changed >"$machine/drives/A/ZELVOK.SYS"
mkdir "$machine/drives/C/NEW"
printf 'x' >"$machine/drives/C/NEW/ONE.TXT"
cp "$machine/drives/A/ALIGNPAD.EXE" "$work/copy" && mv "$work/copy" "$machine/drives/A/ALIGNPAD.EXE"
echo "shutdown flags=0x1" >>"$machine/restart"
echo "SIGHUP" >>"$machine/session-end"

"$tool" compare "$work/before" "$machine" >"$work/report"
expect "Registry keys added:"
expect "    HKLM\\SOFTWARE\\Test"
expect "[HKLM\\SOFTWARE\\Test]"
expect '"Blob" = hex:01,02,03'
expect '"Name" = "back\\slash"'
expect '"SystemRoot" = "D:\\NT"  (was "C:\\WINNT")'
expect "Registry values removed:"
expect '"Common Programs" = "C:\\WINNT\\Profiles\\All Users\\Start Menu\\Programs"'
expect "Folders made:"
expect "    C:\\NEW"
expect "C:\\NEW\\ONE.TXT  (new, 1 bytes)"
expect "A:\\ZELVOK.SYS  (changed, 8 bytes)"
expect "A:\\ALIGNPAD.EXE  (written again, the same 363 bytes)"
expect "Files deleted:"
expect "    A:\\SETPAD.EXE"
expect "Folders removed:"
expect "    C:\\WINNT\\SYSTEM32\\DRIVERS"
expect "Restart: requested (shutdown flags=0x1)"
expect "Session: ended while the setup ran (SIGHUP)"
grep -qF "PADCLEAR" "$work/report" && fail "an untouched file is reported"

# A registry file that is not REGEDIT4 is told, not read as empty.
printf 'not a registry\n' >"$machine/registry.reg"
if "$tool" compare "$work/before" "$machine" >"$work/report" 2>"$work/error"; then
    fail "an unreadable registry was compared"
fi
grep -q "registry.reg: line 1" "$work/error" || fail "no reason given: $(cat "$work/error")"

# An empty registry file is said to be empty.
: >"$machine/registry.reg"
"$tool" compare "$work/before" "$machine" >"$work/report" 2>"$work/error" && fail "an empty registry was compared"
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
# snapshot refuses it by name, on the drives it is no file of the machine.
echo "reboot flags=0x2" >"$outside/restart"
ln -f "$outside/restart" "$machine/restart"
"$tool" snapshot "$machine" "$work/hard-link" 2>"$work/error" && fail "a hard-linked restart file was read"
grep -q "restart: it has 2 hard links" "$work/error" || fail "no reason: $(cat "$work/error")"
rm "$machine/restart"
ln "$outside/drives/C/HOST.TXT" "$machine/drives/C/HOST.TXT"
"$tool" snapshot "$machine" "$work/hard-link"
grep -q "HOST.TXT" "$work/hard-link/files.txt" && fail "a hard-linked file of the drives was read"
rm "$machine/drives/C/HOST.TXT" "$outside/restart"
# A mark with a second name (cp -al) is refused as such, by the report and
# by a run, and nothing is written.
ln "$machine/quorvane-machine" "$outside/mark"
for command in "$tool snapshot $machine $work/linked-mark" "$maker prepare $machine $SOURCE_DIR/resources/diskette"; do
    $command >/dev/null 2>"$work/error" && fail "$command took a hard-linked mark"
    grep -qF "$machine/quorvane-machine has 2 hard links" "$work/error" || fail "$command said: $(cat "$work/error")"
done
[ "$(stat -c %h "$outside/mark")" = 2 ] && [ ! -e "$work/linked-mark" ] || fail "something was written"
rm "$outside/mark"

# A file of gigabytes (a page file) is compared by its size and time, in
# the memory of a small machine: never read whole. Written again, it is
# told apart from one untouched; changed in size, it is changed.
# small VERB...: the tool, failing when it takes 300 MB or more (its peak).
small() {
    /usr/bin/time -f %M -o "$work/peak" "$tool" "$@"
    [ "$(cat "$work/peak")" -lt 300000 ] || fail "$1 took $(cat "$work/peak") KB"
}
truncate -s 2G "$machine/drives/C/pagefile.sys"
small snapshot "$machine" "$work/large"
small compare "$work/large" "$machine" >"$work/report"
expect "Registry and drives: no change"
truncate -s 2G "$work/pagefile.sys" && mv "$work/pagefile.sys" "$machine/drives/C/pagefile.sys"
small compare "$work/large" "$machine" >"$work/report"
expect "C:\pagefile.sys  (written again, 2147483648 bytes, changed or not: a file over 64 MB is compared by its size and time only)"
truncate -s 1G "$machine/drives/C/pagefile.sys"
small compare "$work/large" "$machine" >"$work/report"
expect "C:\pagefile.sys  (changed, 1073741824 bytes)"
rm "$machine/drives/C/pagefile.sys"

# The touchscreen's port is shown as its COM port.
"$tool" snapshot "$machine" "$work/port"
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\zelvok\\Parameters]\r\n"OverrideHardwareBitstring"=dword:00000003\r\n"Mode"=dword:00000001\r\n\r\n' \
    >"$machine/registry.reg"
"$tool" compare "$work/port" "$machine" >"$work/report"
expect '"OverrideHardwareBitstring" = dword:00000003 (COM 3)'
expect '"Mode" = dword:00000001 (1)'

# The placeholders of an import are marked: one replaced, one deleted.
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\one]\r\n"ImagePath"="C:\\\\one.sys"\r\n\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\two]\r\n"ImagePath"="C:\\\\two.sys"\r\n' >"$work/services.reg"
"$maker" create "$work/imported" "$SOURCE_DIR/resources/diskette" --import "$work/services.reg" >/dev/null
"$tool" snapshot "$work/imported" "$work/placeholders"
echo real >"$work/imported/drives/C/one.sys"
rm "$work/imported/drives/C/two.sys"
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
        mkdir -p "$ended/$programs" && echo new >"$ended/$drivers/ZELVOK.SYS" && echo new >"$ended/$programs/PADCLEAR.EXE"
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
