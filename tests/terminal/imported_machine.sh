#!/usr/bin/env bash
# ./run.sh on a machine imported from an export that holds an earlier
# installation of the driver, REGEDIT4 and version 5.00 alike: the pages show
# its settings, Cancel keeps its registration whole (its driver file is on the
# machine, as a placeholder), and a full run replaces that file.
# Error policy: lib.sh's set -e; a check that fails says what it missed (fail).
source "$(dirname "$0")/lib.sh"

# The export of a machine where COM 3, right button on and a calibration were
# set up, with its two copies of the control set, as regedit writes them.
installation() {
    local set
    printf '%s\r\n\r\n' "$1"
    printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n"SystemRoot"="C:\\\\WINNT"\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\SYSTEM\\Select]\r\n"Current"=dword:00000001\r\n"Default"=dword:00000001\r\n\r\n'
    for set in ControlSet001 CurrentControlSet; do
        printf '[HKEY_LOCAL_MACHINE\\SYSTEM\\%s\\Services\\zelvok]\r\n' "$set"
        printf '"DisplayName"="Quorvane New Card Driver For WIN NT"\r\n"Group"="Pointer Port"\r\n'
        printf '"ImagePath"="System32\\\\DRIVERS\\\\zelvok.sys"\r\n"ErrorControl"=dword:00000001\r\n'
        printf '"Start"=dword:00000001\r\n"Type"=dword:00000001\r\n"Tag"=dword:00000002\r\n\r\n'
        printf '[HKEY_LOCAL_MACHINE\\SYSTEM\\%s\\Services\\zelvok\\Parameters]\r\n' "$set"
        printf '"LupX"=dword:00000011\r\n"LupY"=dword:00000012\r\n"RupX"=dword:00000fe1\r\n"RupY"=dword:00000013\r\n'
        printf '"RdnX"=dword:00000fe2\r\n"RdnY"=dword:00000fe3\r\n"LdnX"=dword:00000014\r\n"LdnY"=dword:00000fe4\r\n'
        printf '"OverrideHardwareBitstring"=dword:00000003\r\n"Mode"=dword:00000002\r\n"RightButton"=dword:00000001\r\n'
        printf '"NumberOfButtons"=dword:00000002\r\n"MouseDataQueueSize"=dword:00000064\r\n'
        printf '"SampleRate"=dword:000000c8\r\n"PointDeviceBaseName"="PointPort"\r\n\r\n'
    done
}
installation REGEDIT4 >"$work/regedit4.reg"
{ printf '\xff\xfe'; installation "Windows Registry Editor Version 5.00" | iconv -f UTF-8 -t UTF-16LE; } >"$work/version5.reg"

for export in regedit4 version5; do
    machine="$work/machine-$export"
    # Every page shows the installation's settings; Cancel on the last.
    start 80 24 "$SOURCE_DIR/run.sh --new --import '$work/$export.reg' --machine '$machine'"
    wait_for "QUORVANE CORPORATION" 120
    keys Enter
    wait_for "(*)COM 3"
    keys Enter
    wait_for "[x] Quorvane Right Button ON"
    keys Enter
    wait_for "COM Port Setting : COM 3"
    wait_for "Right Button Setting :  ON"
    keys M-c
    status=$(wait_exit 30)
    [ "$status" = 0 ] || fail "$export: the cancelled run ended with $status"
    expect_transcript "Files its services name (ImagePath): 1 file, a placeholder"
    expect_said "Cancelled: the machine is as it was, its earlier installation of the touchscreen (COM 3) kept."
    expect_transcript "Registry and drives: no change"
    grep -q '"LupX"=dword:00000011' "$machine/registry.reg" || fail "$export: the calibration is gone"
    grep -qF '[HKEY_LOCAL_MACHINE\SYSTEM\ControlSet001\Services\zelvok]' "$machine/registry.reg" ||
        fail "$export: the service is gone"

    # A full run replaces the driver the machine has (wide: one line a file).
    start 120 30 "$SOURCE_DIR/run.sh --machine '$machine'"
    wait_for "QUORVANE CORPORATION" 120
    keys Enter
    wait_for "(*)COM 3"
    keys Enter
    wait_for "Quorvane Right Button ON"
    keys Enter
    wait_for "COM Port Setting : COM 3"
    keys Enter
    wait_for "Installation Driver OK !!"
    keys Enter
    status=$(wait_exit 30)
    [ "$status" = 0 ] || fail "$export: the full run ended with $status"
    expect_transcript "C:\\WINNT\\SYSTEM32\\DRIVERS\\zelvok.sys  (replaced the import's placeholder, 363 bytes)"
    transcript | grep -qiF "zelvok.sys  (new" && fail "$export: the driver is reported as new"
    cmp -s "$SOURCE_DIR/resources/diskette/ZELVOK.SYS" "$machine/drives/C/WINNT/SYSTEM32/DRIVERS/zelvok.sys" ||
        fail "$export: the driver was not copied"
done
echo "an imported installation: passed"
