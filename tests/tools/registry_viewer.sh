#!/usr/bin/env bash
# machine_report's export and show: an export is written whole beside its
# destination and renamed over it, or refused with the reason, leaving the
# machine and the user's earlier file as they were; a key show cannot reach
# is named with the reason.
# Error policy: set -e; each check fails the test with what it missed.
set -euo pipefail
: "${SOURCE_DIR:?}" "${BUILD_DIR:?}"
tool="$BUILD_DIR/machine_report"
maker="$BUILD_DIR/make_machine"
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# contents FOLDER: every entry with its kind, size, mode and bytes.
contents() {
    (cd "$1" && find . -printf '%p %y %s %m\n' | sort && find . -type f -exec sha1sum {} + | sort)
}

# A machine with a journal: a registry of more than 64 KB, on which an
# installation's changes are journaled.
machine="$work/machine"
{
    printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bulk]\r\n'
    for i in $(seq 1 2000); do printf '"Value %d"="%040d"\r\n' "$i" 0; done
    printf '\r\n'
} >"$work/bulk.reg"
"$maker" create "$machine" "$SOURCE_DIR/resources/diskette" --import "$work/bulk.reg" >/dev/null
"$BUILD_DIR/tests/registry_bench" install "$machine" >/dev/null
grep -qF 'Services\zelvok]' "$machine/registry.journal" || fail "the installation was not journaled"

# Destinations that are refused: the machine's own files, through any
# name, what is not a regular file, a folder that is not there.
ln -s "$machine" "$work/alias"
mkfifo "$work/fifo"
mkdir "$work/folder"
echo "the user's file" >"$work/target"
ln -s "$work/target" "$work/link.reg"
before=$(contents "$machine")
while IFS='|' read -r destination reason; do
    status=0
    timeout 10 "$tool" export "$machine" "$destination" 2>"$work/error" || status=$?
    [ "$status" = 1 ] || fail "export to $destination ended with $status"
    grep -qF -- "$reason" "$work/error" || fail "export to $destination: not said why ($reason): $(cat "$work/error")"
    [ "$(contents "$machine")" = "$before" ] || fail "export to $destination changed the machine"
done <<CASES
$machine/registry.journal|is inside the machine's folder $machine
$machine/registry.reg|is inside the machine's folder $machine
$machine/drives/C/new.reg|is inside the machine's folder $machine
$work/alias/registry.journal|is inside the machine's folder $machine
$work/fifo|is a FIFO, not a regular file
$work/folder|is a folder, not a regular file
$work/link.reg|is a symbolic link
$work/missing/new.reg|No such file or directory
CASES
[ -p "$work/fifo" ] && [ "$(cat "$work/target")" = "the user's file" ] || fail "a refused destination changed"
[ -z "$(ls -A "$work/folder")" ] || fail "something was left in the folder: $(ls -A "$work/folder")"

# A write that fails (the file size limit, as a full disk) says why and
# leaves the earlier file whole, with nothing beside it.
echo "an earlier export" >"$work/saved.reg"
status=0
(trap '' XFSZ; ulimit -f 16; "$tool" export "$machine" "$work/saved.reg") 2>"$work/error" || status=$?
[ "$status" = 1 ] || fail "a failed write ended with $status"
grep -qF "cannot write $work/saved.reg: File too large" "$work/error" || fail "no reason given: $(cat "$work/error")"
[ "$(cat "$work/saved.reg")" = "an earlier export" ] || fail "the earlier file was replaced by: $(head -c 80 "$work/saved.reg")"

# One that succeeds replaces the file whole, keeps its mode, and leaves no temporary.
chmod 600 "$work/saved.reg"
"$tool" export "$machine" "$work/saved.reg"
grep -qF 'Services\zelvok\Parameters]' "$work/saved.reg" || fail "the export lacks the journal's change"
[ "$(stat -c %a "$work/saved.reg")" = 600 ] || fail "the mode became $(stat -c %a "$work/saved.reg")"
[ "$(ls -A "$work" | grep -c saved)" = 1 ] || fail "left beside it: $(ls -A "$work")"

# show: a key through a link is shown under the name given, as regedit
# exports it; one reached only through links (a link within a link's key,
# which an export does not copy) as the key it is, and said so; a key that is
# missing, whose link loops or names nothing, is named with the reason and
# ends with 1; a key too long to print whole is shortened.
"$tool" show "$machine" 'HKLM\SYSTEM\CurrentControlSet\Services\zelvok' >"$work/shown" ||
    fail "a key through a link was not shown"
grep -qF '[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\zelvok\Parameters]' "$work/shown" ||
    fail "the key's branch was not shown: $(cat "$work/shown")"
small="$work/small"
"$maker" create "$small" "$SOURCE_DIR/resources/diskette" >/dev/null
link() {
    printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\%s]\r\n; link\r\n"SymbolicLinkValue"=hex(6):%s\r\n\r\n' "$1" \
        "$(printf '%s' "\\Registry\\Machine\\SOFTWARE\\$2" | iconv -t UTF-16LE | od -An -tx1 | tr -s ' \n' ',' | sed 's/^,//; s/,$//')"
}
{
    link Loop Loop
    link Dangling Gone
    link Outer Inner
    printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Inner]\r\n\r\n'
    link 'Inner\Deeper' Target
    printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Target]\r\n"v"=dword:00000007\r\n\r\n'
} >>"$small/registry.reg"
"$tool" show "$small" 'HKLM\SOFTWARE\Outer\Deeper' >"$work/shown" || fail "a key only links reach was not shown"
grep -qF '; HKLM\SOFTWARE\Outer\Deeper is reached through links: it is HKEY_LOCAL_MACHINE\SOFTWARE\Target' "$work/shown" &&
    grep -qF '"v"=dword:00000007' "$work/shown" || fail "the key only links reach: $(cat "$work/shown")"
long=$(printf 'k%.0s' $(seq 1 120000))
while IFS='|' read -r key reason; do
    status=0
    "$tool" show "$small" "$key" >"$work/shown" 2>"$work/error" || status=$?
    [ "$status" = 1 ] || fail "show $key ended with $status"
    grep -qF -- "$reason" "$work/error" || fail "show $key: not said ($reason): $(head -c 600 "$work/error")"
    [ ! -s "$work/shown" ] || fail "show $key printed: $(head -3 "$work/shown")"
done <<CASES
HKLM\SOFTWARE\Nothing\Deeper|the machine's registry has no key HKLM\SOFTWARE\Nothing\Deeper: HKLM\SOFTWARE has no key Nothing
HKLM\SOFTWARE\Loop\Below|the machine's registry has no key HKLM\SOFTWARE\Loop\Below: the link HKLM\SOFTWARE\Loop loops
HKLM\SOFTWARE\Dangling|the machine's registry has no key HKLM\SOFTWARE\Dangling: the link HKLM\SOFTWARE\Dangling names HKLM\SOFTWARE\Gone, which is not there
HKLM\SOFTWARE\\$long|characters ...]
CASES
[ "$(wc -c <"$work/error")" -lt 600 ] || fail "a message of $(wc -c <"$work/error") bytes for a long key"
echo "registry viewer: passed"
