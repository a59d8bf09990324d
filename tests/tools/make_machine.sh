#!/usr/bin/env bash
# make_machine: a start over that fails (a refused import) leaves the machine
# byte for byte, with nothing beside it; one that succeeds replaces it whole;
# an import says what it made.
# Error policy: lib.sh's set -e; a check that fails says what it missed (fail).
source "$(dirname "$0")/../terminal/lib.sh"
maker="$BUILD_DIR/make_machine"
diskette="$SOURCE_DIR/resources/diskette"
# contents FOLDER: every entry with its kind, size, mode and bytes, and the folder's inode.
contents() {
    stat -c 'folder inode %i' "$1"
    (cd "$1" && find . -printf '%p %y %s %m\n' | sort && find . -type f -exec sha1sum {} + | sort)
}

machine="$work/machine"
"$maker" create "$machine" "$diskette"
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Mine]\r\n"v"=dword:00000001\r\n\r\n' >"$machine/registry.reg"
echo "reboot flags=0x2" >"$machine/restart"
echo installed >"$machine/drives/C/WINNT/SYSTEM32/DRIVERS/ZELVOK.SYS"
before=$(contents "$machine")
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n"v"=hex:zz\r\n' >"$work/broken.reg"

status=0
"$maker" prepare "$machine" "$diskette" --new --import "$work/broken.reg" >"$work/out" 2>"$work/error" || status=$?
[ "$status" = 1 ] || fail "a refused import ended with $status"
grep -qF "make_machine: $work/broken.reg: line 4: bad hex byte \"zz\"; nothing was changed" "$work/error" ||
    fail "the refusal said: $(cat "$work/error")"
[ ! -s "$work/out" ] || fail "a refused import printed: $(cat "$work/out")"
[ "$(contents "$machine")" = "$before" ] || fail "a refused import changed the machine"
[ "$(ls -A "$work")" = "$(printf 'broken.reg\nerror\nmachine\nout')" ] || fail "left beside it: $(ls -A "$work")"

# Starting over for real: a fresh machine in its place, nothing beside it,
# its kept reports gone with it.
mkdir "$machine/reports"
echo "a report" >"$machine/reports/0001-2001-01-01-000000.txt"
[ "$("$maker" prepare "$machine" "$diskette" --new)" = fresh ] || fail "--new did not make a fresh machine"
[ ! -e "$machine/restart" ] && [ ! -e "$machine/reports" ] && grep -q SystemRoot "$machine/registry.reg" ||
    fail "the machine was not made fresh"
[ "$(ls -A "$work")" = "$(printf 'broken.reg\nerror\nmachine\nout')" ] || fail "left beside it: $(ls -A "$work")"
# What an import made is said: the files its services name, those a tree
# laid in holds and the placeholders of the others, a SystemRoot refused.
mkdir -p "$work/tree/winnt/system32/drivers"
echo real >"$work/tree/winnt/system32/drivers/ZELVOK.SYS"
{
    printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n'
    printf '"SystemRoot"="\\\\\\\\server\\\\nt"\r\n\r\n'
    for service in zelvok:System32 serial:System32 network:'\\\\\\\\server'; do
        printf '[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\%s]\r\n' "${service%%:*}"
        printf '"ImagePath"="%s\\\\DRIVERS\\\\%s.sys"\r\n\r\n' "${service#*:}" "${service%%:*}"
    done
} >"$work/services.reg"
"$maker" create "$work/imported" "$diskette" --import "$work/services.reg" --files "C=$work/tree" >"$work/out"
for line in "Windows directory: C:\WINNT (the export's SystemRoot is no folder of a drive: the fresh machine's)" \
    "Files its services name (ImagePath): 2 files: 1 placeholder, 1 laid in by --files." \
    "1 ImagePath names no file of the machine's drives" \
    "Drive C: 1 file and 3 folders of $work/tree."; do
    grep -qF -- "$line" "$work/out" || fail "the import did not say: $line; it said: $(cat "$work/out")"
done
[ "$(cat "$work/imported/drives/C/winnt/system32/drivers/ZELVOK.SYS")" = real ] || fail "the tree was not laid in"
# One is one.
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\ONE]\r\n"v"=dword:00000001\r\n\r\n[HKEY_CURRENT_USER\\X]\r\n"w"=hex:00\r\n' \
    >"$work/one.reg"
"$maker" create "$work/one" "$diskette" --import "$work/one.reg" >"$work/out"
grep -qF "HKEY_LOCAL_MACHINE of $work/one.reg: 1 key and 1 value." "$work/out" &&
    grep -qF "Left out: 1 key and 1 value of other roots" "$work/out" || fail "counted: $(cat "$work/out")"
status=0
"$maker" create "$work/other" "$diskette" --files "A=$work/tree" 2>"$work/error" || status=$?
[ "$status" = 1 ] && grep -qF "A: is the diskette" "$work/error" || fail "--files A= was taken: $(cat "$work/error")"
echo "make_machine: passed"
