#!/usr/bin/env bash
# tools/make-diskette: a 1.44 MB FAT12 image that lists the five files of the
# product's diskette, each byte for byte the built or shipped one; a set of
# files that cannot fit is refused.
# Error policy: lib.sh's set -e; a check that fails says what it missed (fail).
source "$(dirname "$0")/../terminal/lib.sh"
export MTOOLS_SKIP_CHECK=1

image="$work/disk.img"
"$SOURCE_DIR/tools/make-diskette" "$image" >/dev/null
[ "$(stat -c %s "$image")" = 1474560 ] || fail "the image is not 1.44 MB"
[ "$(dd if="$image" bs=1 skip=54 count=8 2>/dev/null)" = "FAT12   " ] || fail "the image is not FAT12"

listed=$(mdir -i "$image" -b :: | sed 's|^::/||' | sort | tr '\n' ' ')
[ "$listed" = "ALIGNPAD.EXE PADCLEAR.EXE SETPAD.EXE SETUP.EXE ZELVOK.SYS " ] || fail "the image lists: $listed"

setup_exe="${WINDOWS_BUILD_DIR:-$SOURCE_DIR/build/windows}/SETUP.EXE"
declare -A built=([SETUP.EXE]="$setup_exe")
for name in ZELVOK.SYS PADCLEAR.EXE ALIGNPAD.EXE SETPAD.EXE; do built[$name]="$SOURCE_DIR/resources/diskette/$name"; done
for name in "${!built[@]}"; do
    mcopy -i "$image" "::/$name" "$work/$name"
    cmp "${built[$name]}" "$work/$name" || fail "$name on the diskette differs from ${built[$name]}"
done

# The four other files take a cluster of 512 bytes each; a SETUP.EXE of 2843
# clusters fills the diskette's 2847 exactly, one byte more does not fit.
mkdir "$work/full" "$work/large"
head -c $((2843 * 512)) /dev/urandom >"$work/full/SETUP.EXE"
"$SOURCE_DIR/tools/make-diskette" "$work/full.img" "$work/full/SETUP.EXE" >/dev/null || fail "a full diskette was refused"
mcopy -i "$work/full.img" ::/SETUP.EXE "$work/full/read-back"
cmp "$work/full/SETUP.EXE" "$work/full/read-back" || fail "the full diskette's SETUP.EXE differs"
head -c $((2843 * 512 + 1)) /dev/zero >"$work/large/SETUP.EXE"
if "$SOURCE_DIR/tools/make-diskette" "$work/large.img" "$work/large/SETUP.EXE" 2>"$work/error"; then
    fail "a diskette too small for its files was made"
fi
grep -q "a 1.44 MB diskette holds 1457664" "$work/error" || fail "no reason given: $(cat "$work/error")"
[ ! -e "$work/large.img" ] || fail "a refused image was left behind"
echo "diskette image: passed"
