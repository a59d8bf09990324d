#!/usr/bin/env bash
# Machines of other code pages through the machine tools: a version 5.00
# export of a Russian machine imported with nothing left out and its
# "Common Programs" made under its own name; show printing its names in
# UTF-8 with LF, as that machine's regedit shows them; export writing them
# in its code page, imported and exported again the same; an earlier
# version's registry.reg of that code page upgraded by prepare, and said so.
# Error policy: set -e; each check fails the test with what it missed.
set -euo pipefail
: "${SOURCE_DIR:?}" "${BUILD_DIR:?}"
maker="$BUILD_DIR/make_machine"
report="$BUILD_DIR/machine_report"
diskette="$SOURCE_DIR/resources/diskette"
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# UTF-8 text with LF as a version 5.00 export: UTF-16LE, its mark, CRLF.
version5() { printf '\xff\xfe'; sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16LE; }
version5 >"$work/russian.reg" <<'END'
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Фирма\Программа]
"Путь"="C:\\Программы\\Фирма"

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders]
"Common Programs"="C:\\Documents and Settings\\All Users\\Главное меню\\Программы"

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Nls\CodePage]
"ACP"="1251"
END

"$maker" create "$work/m" "$diskette" --import "$work/russian.reg" >"$work/out"
grep -qxF "Left out: nothing." "$work/out" || fail "the import left something out: $(cat "$work/out")"
grep -qF "Code page: 1251, as the export's SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage \"ACP\" names" "$work/out" ||
    fail "the import did not say the code page: $(cat "$work/out")"
[ -d "$work/m/drives/C/Documents and Settings/All Users/Главное меню/Программы" ] ||
    fail "no \"Common Programs\" under its own name: $(cd "$work/m/drives/C" && find . -type d)"

"$report" show "$work/m" >"$work/shown"
grep -q $'\r' "$work/shown" && fail "show has CR line ends"
[ "$(head -n 1 "$work/shown")" = REGEDIT4 ] || fail "show is not the REGEDIT4 text of its export"
grep -qxF '"Путь"="C:\\Программы\\Фирма"' "$work/shown" || fail "show lacks the names in UTF-8: $(cat "$work/shown")"
"$report" show "$work/m" 'HKLM\SOFTWARE\фирма' >"$work/key"
[ "$(sed -n 3p "$work/key")" = '[HKEY_LOCAL_MACHINE\SOFTWARE\Фирма]' ] || fail "show KEY of another case: $(cat "$work/key")"

# The export is REGEDIT4 in code page 1251: what show shows, in its bytes.
"$report" export "$work/m" "$work/first.reg" 2>"$work/error"
[ ! -s "$work/error" ] || fail "export said: $(cat "$work/error")"
cmp -s "$work/first.reg" <(grep -v '^;' "$work/shown" | sed 's/$/\r/' | iconv -f UTF-8 -t CP1251) ||
    fail "export is not show's text in code page 1251"
"$maker" create "$work/again" "$diskette" --import "$work/first.reg" >/dev/null
"$report" export "$work/again" "$work/second.reg"
cmp -s "$work/first.reg" "$work/second.reg" || fail "export, import and export again differ"

# A name the code page cannot hold: the export is version 5.00, and says so.
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ελληνικά]\n' | version5 >"$work/greek.reg"
"$maker" create "$work/greek" "$diskette" --import "$work/greek.reg" >/dev/null
"$report" export "$work/greek" "$work/greek-first.reg" 2>"$work/error"
grep -qF "wrote a version 5.00 export (UTF-16): REGEDIT4 text in the machine's code page 1252 cannot hold" "$work/error" ||
    fail "export did not say why it wrote version 5.00: $(cat "$work/error")"
[ "$(head -c 2 "$work/greek-first.reg" | od -An -tx1 | tr -d ' ')" = fffe ] || fail "not a version 5.00 export"
"$report" show "$work/greek" 'HKLM\SOFTWARE\ελληνικά' | grep -qxF '[HKEY_LOCAL_MACHINE\SOFTWARE\Ελληνικά]' ||
    fail "show lacks the Greek name"

# An earlier version's machine: REGEDIT4 in code page 1251, upgraded by prepare.
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\\xd4\xe8\xf0\xec\xe0]\r\n"\xcf\xf3\xf2\xfc"="C:\\\\\xcf\xf0\xee\xe3\xf0\xe0\xec\xec\xfb"\r\n\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\Nls\\CodePage]\r\n"ACP"="1251"\r\n\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet]\r\n; link\r\n"SymbolicLinkValue"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,00,5c,00,4d,00,61,00,63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,59,00,53,00,54,00,45,00,4d,00,5c,00,43,00,6f,00,6e,00,74,00,72,00,6f,00,6c,00,53,00,65,00,74,00,30,00,30,00,31,00\r\n\r\n' \
    >"$work/m/registry.reg"
"$maker" prepare "$work/m" "$diskette" >"$work/out" 2>"$work/error"
[ "$(cat "$work/out")" = kept ] || fail "prepare did not keep the machine: $(cat "$work/out" "$work/error")"
grep -qF "registry.reg was an earlier version's REGEDIT4 text, ANSI of code page 1251: written anew as this version's" \
    "$work/error" || fail "prepare did not say the upgrade: $(cat "$work/error")"
[ "$(head -c 3 "$work/m/registry.reg" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "registry.reg was not written anew"
grep -qF '"Путь"="C:\\Программы"' "$work/m/registry.reg" || fail "the upgrade lost the strings: $(cat "$work/m/registry.reg")"
"$maker" prepare "$work/m" "$diskette" >/dev/null 2>"$work/error"
[ ! -s "$work/error" ] || fail "a second prepare said: $(cat "$work/error")"
echo "machines of other code pages: passed"
