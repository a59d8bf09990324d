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
