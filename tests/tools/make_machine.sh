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
grep -qF "make_machine: $work/broken.reg: line 4: bad hex byte \"zz\"; regedit would have skipped the value of line 4; nothing was changed" "$work/error" ||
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
for line in "Windows directory: C:\WINNT (the export's SystemRoot is no folder of the machine's hard drives: the fresh machine's)" \
    "Files its services name (ImagePath): 2 files: 1 placeholder, 1 laid in by --files." \
    "1 ImagePath names no file of the machine's drives" \
    "Drive C: 1 file and 3 folders of $work/tree."; do
    grep -qF -- "$line" "$work/out" || fail "the import did not say: $line; it said: $(cat "$work/out")"
done
[ "$(cat "$work/imported/drives/C/winnt/system32/drivers/ZELVOK.SYS")" = real ] || fail "the tree was not laid in"
# The summary is broken between words at the terminal's width (COLUMNS
# where it is no terminal), and says the same.
COLUMNS=40 "$maker" create "$work/narrow" "$diskette" --import "$work/services.reg" --files "C=$work/tree" >"$work/narrow.out"
awk 'length > 40 { exit 1 }' "$work/narrow.out" || fail "the summary passes 40 columns: $(cat "$work/narrow.out")"
[ "$(tr -s ' \n' '  ' <"$work/narrow.out")" = "$(sed "s|$work/narrow|$work/imported|" "$work/out" | tr -s ' \n' '  ')" ] ||
    fail "the summary broken at 40 columns says otherwise: $(cat "$work/narrow.out")"
# The two programs of a vendor, read as Windows finds them, import in
# either order; a driver named where another needs a folder is said, both
# named, and the import goes on.
service() { printf '[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\%s]\r\n"ImagePath"="%s"\r\n"Type"=dword:%s\r\n\r\n' "$@"; }
service AcmeHelper 'C:\\Program Files\\Acme.Net Tools\\helper.exe' 00000010 >"$work/helper"
service AcmeSvc '\"C:\\Program Files\\Acme.Net\\svc.exe\"' 00000010 >"$work/svc"
for order in "helper svc" "svc helper"; do
    rm -rf "$work/vendor"
    { printf 'REGEDIT4\r\n\r\n'; for each in $order; do cat "$work/$each"; done; } >"$work/vendor.reg"
    "$maker" create "$work/vendor" "$diskette" --import "$work/vendor.reg" >"$work/out" || fail "the vendor's export was refused"
    grep -qF "Files its services name (ImagePath): 2 files, each a placeholder" "$work/out" || fail "said: $(cat "$work/out")"
done
{
    printf 'REGEDIT4\r\n\r\n'
    service First 'C:\\Tools\\x' 00000001
    service Second 'C:\\Tools\\x\\y.sys' 00000001
} >"$work/conflict.reg"
"$maker" create "$work/conflict" "$diskette" --import "$work/conflict.reg" >"$work/out" || fail "a conflict was refused"
grep -qF "The ImagePath of the service First names the file C:\Tools\x, which the ImagePath of the service Second needs as a folder (C:\Tools\x\y.sys): the folder is made, and First gets no placeholder." "$work/out" ||
    fail "the conflict was said so: $(cat "$work/out")"
rm -rf "$work/vendor" "$work/conflict" "$work/vendor.reg" "$work/conflict.reg" "$work/helper" "$work/svc"
# One is one.
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\ONE]\r\n"v"=dword:00000001\r\n\r\n[HKEY_CURRENT_USER\\X]\r\n"w"=hex:00\r\n' \
    >"$work/one.reg"
"$maker" create "$work/one" "$diskette" --import "$work/one.reg" >"$work/out"
grep -qF "HKEY_LOCAL_MACHINE of $work/one.reg: 1 key and 1 value." "$work/out" &&
    grep -qF "Left out: 1 key and 1 value of other roots" "$work/out" || fail "counted: $(cat "$work/out")"
status=0
"$maker" create "$work/other" "$diskette" --files "A=$work/tree" 2>"$work/error" || status=$?
[ "$status" = 1 ] && grep -qF "A: is the diskette" "$work/error" || fail "--files A= was taken: $(cat "$work/error")"

# A tree that holds the machine's folder, or the folder the new machine is
# made in beside it, is refused before anything is copied, briefly, naming
# both; nothing is left behind.
mkdir -p "$work/home/state" "$work/home/Documents"
echo mine >"$work/home/Documents/notes.txt"
home_before=$(contents "$work/home")
for case in "create $work/home/state/machine" "create $work/home/machine" "prepare $machine --new"; do
    set -- $case
    tree=$work/home
    [ "$1" = create ] || tree=$machine
    before=$(contents "$tree")
    status=0
    timeout 20 "$maker" "$1" "$2" "$diskette" ${3:-} --files "C=$tree" >/dev/null 2>"$work/error" || status=$?
    [ "$status" = 1 ] || fail "$case with a tree holding it ended with $status"
    grep -qF "drive C: ($tree) holds the machine's folder $2" "$work/error" ||
        fail "$case: the refusal said: $(head -c 600 "$work/error")"
    [ "$(wc -c <"$work/error")" -lt 400 ] || fail "$case: a refusal of $(wc -c <"$work/error") bytes"
    [ "$(contents "$tree")" = "$before" ] || fail "$case: the tree changed"
done
[ "$(contents "$work/home")" = "$home_before" ] || fail "something was left in the tree"
[ "$(ls -A "$work" | grep -c new~)" = 0 ] || fail "left beside it: $(ls -A "$work")"

# One depth limit for the copy and the removal: a tree as deep as a drive
# may be is copied, and removed again by --new; a deeper one is refused
# before the machine takes the folder, and leaves nothing behind.
deep() { mkdir -p "$1/$(printf 'd/%.0s' $(seq 1 "$2"))"; echo bottom >"$1/$(printf 'd/%.0s' $(seq 1 "$2"))f"; }
deep "$work/deepest" 160
deep "$work/deeper" 161
rm -rf "$work/deep-machine"
"$maker" create "$work/deep-machine" "$diskette" --files "C=$work/deepest" >/dev/null
[ "$(cat "$work/deep-machine/drives/C/$(printf 'd/%.0s' $(seq 1 160))f")" = bottom ] || fail "the deepest tree was not laid in"
"$maker" prepare "$work/deep-machine" "$diskette" --new --files "C=$work/deeper" >/dev/null 2>"$work/error" &&
    fail "a tree deeper than a drive may be was laid in"
grep -qF "folders nested too deep" "$work/error" || fail "the refusal said: $(head -c 600 "$work/error")"
[ -f "$work/deep-machine/drives/C/$(printf 'd/%.0s' $(seq 1 160))f" ] || fail "the refusal changed the machine"
[ "$("$maker" prepare "$work/deep-machine" "$diskette" --new)" = fresh ] || fail "--new did not replace the deep machine"
[ ! -e "$work/deep-machine/drives/C/d" ] || fail "the deep tree stayed"
[ "$(ls -A "$work" | grep -c new~)" = 0 ] || fail "left beside it: $(ls -A "$work")"

# Long names the user gave are shortened in a message, which still says why.
long=$(printf 'x%.0s' $(seq 1 3000))
while IFS='|' read -r option reason; do
    "$maker" create "$work/long" "$diskette" $option >/dev/null 2>"$work/error" && fail "$option was taken"
    [ "$(wc -c <"$work/error")" -lt 600 ] && grep -qF -- "$reason" "$work/error" ||
        fail "$option: a message of $(wc -c <"$work/error") bytes: $(head -c 300 "$work/error")"
done <<CASES
--import $work/$long.reg|File name too long; nothing was changed
--files C=$work/$long|not a folder; nothing was changed
--files $long|--files takes a drive letter and a folder
CASES
[ ! -e "$work/long" ] || fail "a machine was made"

# What an interrupted making left beside the machine (its mark tells it,
# or it is empty and old) goes on the next run or --new that takes the
# lock; one a making under way holds, one without the mark, or an empty
# one just made, stays.
plant() {
    mkdir "$work/.machine.new~abcdef" "$work/.machine.new~ghijkl"
    cp "$machine/quorvane-machine" "$work/.machine.new~abcdef/" && mkdir -p "$work/.machine.new~abcdef/drives/C/half"
    touch -d '2 hours ago' "$work/.machine.new~ghijkl"
}
plant
mkdir "$work/.machine.new~mnopqr" "$work/.machine.new~heldxx" "$work/.machine.new~theirs"
cp "$machine/quorvane-machine" "$work/.machine.new~heldxx/"
echo mine >"$work/.machine.new~theirs/notes.txt"
exec 8<"$work/.machine.new~heldxx"
flock -x 8
for new in "" --new; do
    [ -z "$new" ] || plant
    "$maker" prepare "$machine" "$diskette" $new >/dev/null 2>"$work/error" || fail "prepare $new: $(cat "$work/error")"
    for name in abcdef ghijkl; do
        [ ! -e "$work/.machine.new~$name" ] || fail "prepare $new: the interrupted .machine.new~$name stayed"
        grep -qF "removed $work/.machine.new~$name, left by the making of a machine that was cut short" "$work/error" ||
            fail "prepare $new: not said: $(cat "$work/error")"
    done
    for name in mnopqr heldxx theirs; do
        [ -d "$work/.machine.new~$name" ] || fail "prepare $new: .machine.new~$name was removed"
    done
done
exec 8<&-
[ "$(cat "$work/.machine.new~theirs/notes.txt")" = mine ] || fail "a file beside was changed"
rm -rf "$work"/.machine.new~*
echo "make_machine: passed"
