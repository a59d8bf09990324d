#!/usr/bin/env bash
# The machine's state as run.sh shows it: each run's report kept in the
# machine's folder, numbered, and named on the run's last line; --show of a
# machine whose last changes are in the journal, the whole or one key;
# --export, which an import of it takes back byte for byte.
# Error policy: lib.sh's set -e; a check that fails says what it missed (fail).
source "$(dirname "$0")/lib.sh"
machine="$work/machine"
run_sh() { BUILD_DIR="$BUILD_DIR" "$SOURCE_DIR/run.sh" "$@" </dev/null; }

# A registry large enough (over 64 KB) that the setup's changes go to the journal.
{
    printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Filler]\r\n'
    for i in $(seq 1 2000); do printf '"Value %04d"="some text to fill the registry"\r\n' "$i"; done
} >"$work/large.reg"

# A whole installation, then a second run cancelled: two reports.
start 120 30 "$SOURCE_DIR/run.sh --new --import '$work/large.reg' --machine '$machine'"
wait_for "QUORVANE CORPORATION" 120
keys Enter
wait_for "COM Port Select :"
keys Enter
wait_for "Quorvane Right Button ON"
keys Enter
wait_for "COM Port Setting : COM 1"
keys Enter
wait_for "Installation Driver OK !!"
keys Enter
[ "$(wait_exit 30)" = 0 ] || fail "the installation failed"
last=$(transcript | grep -v '^$' | grep -v '^Pane is dead' | tail -n 1)
[[ "$last" == "This run's report is kept in $machine/reports/0001-"*.txt ]] || fail "the last line is: $last"
first_report=${last#This run\'s report is kept in }
grep -qF "C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS  (new, 363 bytes)" "$first_report" ||
    fail "the kept report lacks the driver: $(cat "$first_report")"
[[ "$(basename "$first_report")" =~ ^0001-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}\.txt$ ]] ||
    fail "the report is not named by number and date: $first_report"

start 120 30 "$SOURCE_DIR/run.sh --machine '$machine'"
wait_for "QUORVANE CORPORATION" 120
keys M-c
wait_exit 30 >/dev/null
expect_transcript "This run's report is kept in $machine/reports/0002-"
[ "$(ls "$machine/reports" | wc -l)" = 2 ] || fail "the reports kept: $(ls "$machine/reports")"
grep -qF "Registry and drives: no change" "$machine/reports/0002-"* || fail "the second report is not the second run's"

# registry.reg alone is stale: the installation is in the journal, and --show has it.
[ -s "$machine/registry.journal" ] && ! grep -q zelvok "$machine/registry.reg" ||
    fail "the changes did not go to the journal: the test shows nothing"
run_sh --show --machine "$machine" >"$work/shown" 2>"$work/error" || fail "--show failed: $(cat "$work/error")"
[ "$(head -n 1 "$work/shown")" = 'REGEDIT4' ] || fail "--show is not REGEDIT4 text"
grep -q $'\r' "$work/shown" && fail "--show has CR line ends, for a terminal or a pipe"
grep -qF '"ImagePath"="System32\\DRIVERS\\zelvok.sys"' "$work/shown" || fail "--show lacks the journal's changes"
grep -qF '"Value 2000"="some text to fill the registry"' "$work/shown" || fail "--show lacks the import"
grep -qF "; C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS  363 bytes" "$work/shown" || fail "--show lacks the files"
run_sh --show 'HKLM\SYSTEM\CurrentControlSet\Services\zelvok' --machine "$machine" >"$work/key"
[ "$(sed -n 3p "$work/key")" = '[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\zelvok]' ] ||
    fail "--show KEY does not start at the key: $(head -n 3 "$work/key")"
grep -qF "Filler" "$work/key" && fail "--show KEY shows other keys"
grep -qF '"OverrideHardwareBitstring"=dword:00000001' "$work/key" || fail "--show KEY lacks the key's subkeys"
if run_sh --show 'HKLM\NO\SUCH' --machine "$machine" >/dev/null 2>"$work/error"; then fail "a missing key was shown"; fi
grep -qF "run.sh: the machine's registry has no key HKLM\\NO\\SUCH" "$work/error" || fail "said: $(cat "$work/error")"

# --export writes what --show shows of the registry, with regedit's CRLF;
# imported again and exported, it is the same file.
run_sh --export "$work/exported.reg" --machine "$machine" 2>/dev/null
cmp -s "$work/exported.reg" <(grep -v '^;' "$work/shown" | sed 's/$/\r/') || fail "--export differs from --show"
"$BUILD_DIR/make_machine" create "$work/again" "$SOURCE_DIR/resources/diskette" --import "$work/exported.reg" >/dev/null
run_sh --export "$work/again.reg" --machine "$work/again" 2>/dev/null
cmp -s "$work/exported.reg" "$work/again.reg" || fail "export, import and export again differ"
echo "the machine's state: passed"
