# Windows test machines under Wine, for tests/scenario --windows and
# tools/screenshots. Sourced, not run. Everything lives in one temporary
# folder ($WINE_WORK) that wine_finish removes. Xvfb is ended by its process
# id; each machine's wineserver is started, awaited and, if need be, ended
# with Wine's own means (wineserver -p, -w, -k) for that machine's prefix.
#
#   wine_choose               which build this machine's Wine runs, and why
#                             (with WINE_WOW64=1: the 32-bit build on Wine's
#                             64-bit machines, under WoW64)
#   wine_build_tools          builds SETUP.EXE, the test tools and the
#                             conformance tests of that build
#   wine_start VERSION [NAME] the whole start of a script's Wine: wine_finish
#                             set to run at its exit (and on INT and TERM),
#                             wine_begin VERSION, then machine_make NAME
#   wine_begin VERSION        the folder, a display, the template machine
#                             posing as that Windows version (winecfg -v)
#   machine_make NAME         a fresh machine $WINE_WORK/NAME, copied from it,
#                             with its Wine session started
#   machine_run NAME CMD...   runs CMD on that machine ($WINELOADER is Wine)
#   machine_end NAME          waits for the machine's Wine session to end, then
#                             removes it, in the background
#   wine_finish               waits for those, ends what is left, removes the folder
#
# Error policy: callers source this with and without set -e, and call most of
# it in "|| exit" lists where set -e does not act, so no function relies on
# it: a step that fails makes its function say why and return 1, and the
# clean-up (wine_stop_server, machine_end, wine_finish) always goes through
# to the end and returns 0.
#
# A machine is a prefix of the chosen build's width (a 64-bit one for
# WoW64) prepared as a fresh Windows machine of the chosen version:
#   - "Common Programs" of HKLM\...\Explorer\Shell Folders is
#     C:\windows\Profiles\All Users\Start Menu\Programs, and that folder exists;
#   - drive A: is the setup diskette, a folder holding resources/diskette/*;
#   - system32\wineboot.exe is our session-end stand-in: it records
#     ExitWindowsEx requests in C:\windows\session-end.log and ends nothing
#     (on a 64-bit machine the 64-bit one there, and the 32-bit one in
#     syswow64, which a 32-bit program's system32 is);
#     Wine decides between its own wineboot and this file by the
#     WINEDLLOVERRIDES of the Unix environment a program inherits, so the
#     session is started with Wine's (which prepares it), and the commands of
#     machine_run, with wineboot.exe=n, get ours (tests/wine/end-session asks
#     for Wine's own);
#   - Wine's X11 driver does not manage windows (no window manager runs, and
#     a managed window waits two seconds for one whenever it hides).

WINE_SOURCE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$WINE_SOURCE_DIR/tools/build.sh"
WINE_WORK=""
WINE_XVFB_PID=""
WINE_MACHINES=()
WINE_ENDING_PIDS=()

wine_note() { echo "wine: $*" >&2; }

# The set-up steps keep Wine's errors in the logs shown when a step fails
# (the machines' programs run with WINEDEBUG=-all).
WINE_SETUP_DEBUG=fixme-all

# The last line a command said, without the shell's "FILE: line N:" before it.
wine_last_said() { sed 's/^.*: line [0-9]*: //' <<<"$1" | tail -n 1; }

# Which build of SETUP.EXE this machine's Wine runs, found by running Wine's
# loaders rather than by reading the architecture's name: some machines
# cannot execute 32-bit Linux programs at all, and there only Wine's 64-bit
# half starts. Sets
#   WINE_BITS        32 (the shipped SETUP.EXE) or 64 (its x86_64 test build)
#   WINE_PREFIX_BITS the width of the machines: that of the build, or 64
#                    with WINE_WOW64=1
#   WINE_BUILD_DIR   that build's folder (WINE_CONFIGURATION its name for
#                    build_targets)
#   WINE_VERSIONS    the Windows versions its machines pose as: the oldest
#                    that build runs on, and Windows 10 (with WINE_WOW64=1,
#                    Windows 10 and XP x64)
#   WINE_LOADER_BIN  Wine's loader of the machines' width, WINE_SERVER_BIN
#                    its server
#   WINE_CHOICE      one line: which build runs, and why
# WINE_FORCE_BITS=32 or 64 skips the probe, to try the other sort of
# machine's path on this one. Returns 1, saying why, when neither runs.
# WINE_WOW64=1 asks for the shipped 32-bit SETUP.EXE on Wine's 64-bit
# machines, where it runs under WoW64 as on a 64-bit Windows: Wine starts a
# 32-bit program there with its 32-bit half, so on a machine that cannot
# run 32-bit programs it returns 3, with the reason in WINE_CHOICE.
wine_choose() {
    local loader32=/usr/lib/wine/wine loader64=/usr/lib/wine/wine64 said32 said64 server
    WINE_SERVER_BIN=""
    for server in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver32; do
        if "$server" --version >/dev/null 2>&1; then WINE_SERVER_BIN=$server; break; fi
    done
    if [ -z "$WINE_SERVER_BIN" ]; then
        wine_note "no wineserver runs on this machine (is wine installed?)"
        return 1
    fi
    case "${WINE_FORCE_BITS:-}" in
        32|64)
            WINE_BITS=$WINE_FORCE_BITS
            WINE_CHOICE="WINE_FORCE_BITS=$WINE_FORCE_BITS chose the build" ;;
        "")
            if said32=$("$loader32" --version 2>&1); then
                WINE_BITS=32
                WINE_CHOICE="this machine runs 32-bit programs ($loader32 --version: $said32)"
            elif said64=$("$loader64" --version 2>&1); then
                WINE_BITS=64
                WINE_CHOICE="this machine cannot run 32-bit programs ($loader32 --version: $(wine_last_said "$said32")), so Wine's 64-bit half runs the 64-bit test build"
            else
                wine_note "Wine runs neither 32-bit nor 64-bit programs on this machine:"
                wine_note "  $loader32 --version: $(wine_last_said "$said32")"
                wine_note "  $loader64 --version: $(wine_last_said "$said64")"
                return 1
            fi ;;
        *)
            wine_note "WINE_FORCE_BITS is 32 or 64, not $WINE_FORCE_BITS"
            return 1 ;;
    esac
    WINE_PREFIX_BITS=$WINE_BITS
    if [ "${WINE_WOW64:-}" = 1 ]; then
        if [ "$WINE_BITS" != 32 ]; then
            if [ -n "${WINE_FORCE_BITS:-}" ]; then
                WINE_CHOICE="WINE_FORCE_BITS=64 takes the path of a machine that cannot run 32-bit programs"
            else
                WINE_CHOICE="this machine cannot run 32-bit programs ($loader32 --version: $(wine_last_said "$said32"))"
            fi
            WINE_CHOICE+=", and Wine runs a 32-bit program on its 64-bit machines (WoW64) with its 32-bit half"
            wine_note "no WoW64 here: $WINE_CHOICE"
            return 3
        fi
        WINE_PREFIX_BITS=64
        WINE_CHOICE="$WINE_CHOICE, and Wine's 64-bit machines run it under WoW64"
    fi
    if [ "$WINE_BITS" = 32 ]; then
        WINE_CONFIGURATION=windows
        WINE_VERSIONS=(nt40 win10)
        WINE_LOADER_BIN=$loader32
    else
        WINE_CONFIGURATION=windows64
        WINE_VERSIONS=(winxp64 win10)
        WINE_LOADER_BIN=$loader64
    fi
    WINE_BUILD_DIR=$(build_dir "$WINE_CONFIGURATION")
    WINE_SYSTEM32_BUILD_DIR=$WINE_BUILD_DIR
    if [ "$WINE_PREFIX_BITS" != "$WINE_BITS" ]; then
        WINE_VERSIONS=(win10 winxp64)
        WINE_LOADER_BIN=$loader64
        # system32 gets the session-end stand-in of the machines' own width.
        WINE_SYSTEM32_BUILD_DIR=$(build_dir windows64)
    fi
}

# A short name of the chosen build, for tables and messages.
wine_build_name() {
    if [ "$WINE_BITS" = 64 ]; then echo "SETUP.EXE (64-bit test build)"
    elif [ "$WINE_PREFIX_BITS" = 64 ]; then echo "SETUP.EXE (32-bit, under WoW64)"
    else echo "SETUP.EXE (32-bit)"; fi
}

# Configures (once) and builds the chosen build's SETUP.EXE and test tools,
# and for WoW64 the session-end stand-in of the machines' own width.
wine_build_tools() {
    build_targets --quiet "$WINE_CONFIGURATION" setup_exe scenario_runner scenario_hook session_end \
        conformance_tests || return 1
    [ "$WINE_PREFIX_BITS" = "$WINE_BITS" ] || build_targets --quiet windows64 session_end
}

# A Windows path for a host path, through Wine's drive Z:.
wine_path() {
    local path
    path=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    printf 'Z:%s' "${path//\//\\}"
}

# The start every script of Wine machines makes: whatever then fails, the
# machines, the display and the folder go with the script (a signal ends it
# with 130, its exit runs wine_finish).
wine_start() {
    trap wine_finish EXIT
    trap 'exit 130' INT TERM
    wine_begin "$1" || return 1
    [ $# -lt 2 ] || machine_make "$2" || { wine_note "cannot make the Wine machine $2"; return 1; }
}

wine_begin() {
    local version=$1 tool
    [ -n "${WINE_BITS:-}" ] || wine_choose || return 1
    WINE_BUILD_DIR=$(cd "$WINE_BUILD_DIR" && pwd)
    command -v Xvfb >/dev/null || { wine_note "Xvfb is not installed"; return 1; }
    for tool in "$WINE_BUILD_DIR"/{SETUP.EXE,scenario_runner.exe,scenario_hook.dll,wine/wineboot.exe} \
        "$WINE_SYSTEM32_BUILD_DIR/wine/wineboot.exe"; do
        [ -f "$tool" ] || { wine_note "$tool is not built"; return 1; }
    done
    WINE_WORK=$(mktemp -d "${TMPDIR:-/tmp}/wine-machines-XXXXXX") || { wine_note "cannot make a temporary folder"; return 1; }
    mkdir -p "$WINE_WORK/home" "$WINE_WORK/tmp" || return 1
    # Wine links a prefix's user folders into $HOME and would add menu
    # entries there: a home of its own keeps the host's untouched.
    export HOME="$WINE_WORK/home" XDG_CONFIG_HOME="$WINE_WORK/home/.config"
    export XDG_DATA_HOME="$WINE_WORK/home/.local/share" XDG_CACHE_HOME="$WINE_WORK/home/.cache"
    # Wine's server keeps its sockets in a folder under $TMPDIR.
    export TMPDIR="$WINE_WORK/tmp"
    WINEARCH=win$WINE_PREFIX_BITS
    # Debian's wine and wineserver commands would pick the 32-bit loader
    # wherever it is installed: the chosen halves are named directly.
    export WINEARCH WINELOADER=$WINE_LOADER_BIN WINESERVER=$WINE_SERVER_BIN WINEDEBUG=-all
    export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
    wine_start_display || return 1
    wine_make_template "$version" || return 1
}

# Xvfb on a display number of its own choosing.
wine_start_display() {
    local display_file="$WINE_WORK/display" tries
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" </dev/null \
        >"$WINE_WORK/xvfb.log" 2>&1 &
    WINE_XVFB_PID=$!
    for tries in $(seq 100); do
        [ -s "$display_file" ] && break
        kill -0 "$WINE_XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -s "$display_file" ]; then
        wine_note "Xvfb did not start:"; cat "$WINE_WORK/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=":$(tr -dc 0-9 <"$display_file")"
}

# Starts the machine's wineserver. It returns once the server takes
# connections, and the server ends by itself, with the session's own
# programs, two seconds after the last program of the prefix has ended.
wine_start_server() {
    local name=$1
    if ! WINEPREFIX="$WINE_WORK/$name" "$WINESERVER" -p2 </dev/null >/dev/null 2>"$WINE_WORK/$name.server.log"; then
        wine_note "the wineserver of $name did not start:"; cat "$WINE_WORK/$name.server.log" >&2
        return 1
    fi
    WINE_MACHINES+=("$name")
}

# Waits for the machine's server to end by itself (which saves its registry
# into the prefix); past the bound, ends the prefix's processes and server.
wine_stop_server() {
    local name=$1 prefix="$WINE_WORK/$1"
    if ! WINEPREFIX="$prefix" timeout 20 "$WINESERVER" -w; then
        wine_note "the Wine session of $name did not end; ending it"
        WINEPREFIX="$prefix" "$WINESERVER" -k || true
        WINEPREFIX="$prefix" timeout 10 "$WINESERVER" -w || true
    fi
    wine_forget "$name"
}

# The machine's server is no longer this shell's to end.
wine_forget() {
    local index
    for index in "${!WINE_MACHINES[@]}"; do
        if [ "${WINE_MACHINES[$index]}" = "$1" ]; then unset "WINE_MACHINES[$index]"; fi
    done
}

wine_make_template() {
    local version=$1 prefix="$WINE_WORK/template"
    wine_note "making the template machine: $WINEARCH, posing as $version"
    mkdir -p "$prefix" || return 1
    wine_start_server template || return 1
    if ! WINEDEBUG=$WINE_SETUP_DEBUG WINEPREFIX="$prefix" "$WINELOADER" wineboot --init </dev/null >"$WINE_WORK/template.log" 2>&1; then
        wine_note "wineboot failed:"; cat "$WINE_WORK/template.log" >&2
        return 1
    fi
    local programs='C:\windows\Profiles\All Users\Start Menu\Programs'
    cat >"$WINE_WORK/machine.reg" <<EOF || return 1
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]
"Managed"="N"

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders]
"Common Programs"="${programs//\\/\\\\}"

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts]
"Marlett (TrueType)"="marlett.ttf"

[HKEY_CURRENT_USER\\Control Panel\\Colors]
EOF
    # The "Windows Standard" colours of Windows NT 4.0.
    local colors=(ActiveBorder=192.192.192 ActiveTitle=0.0.128 AppWorkSpace=128.128.128 Background=0.128.128
        ButtonAlternateFace=192.192.192 ButtonDkShadow=0.0.0 ButtonFace=192.192.192 ButtonHilight=255.255.255
        ButtonLight=192.192.192 ButtonShadow=128.128.128 ButtonText=0.0.0 GradientActiveTitle=0.0.128
        GradientInactiveTitle=128.128.128 GrayText=128.128.128 Hilight=0.0.128 HilightText=255.255.255
        HotTrackingColor=0.0.255 InactiveBorder=192.192.192 InactiveTitle=128.128.128
        InactiveTitleText=192.192.192 InfoText=0.0.0 InfoWindow=255.255.225 Menu=192.192.192
        MenuBar=192.192.192 MenuHilight=0.0.128 MenuText=0.0.0 Scrollbar=192.192.192 TitleText=255.255.255
        Window=255.255.255 WindowFrame=0.0.0 WindowText=0.0.0)
    local color value
    for color in "${colors[@]}"; do
        value=${color#*=}
        printf '"%s"="%s"\n' "${color%%=*}" "${value//./ }"
    done >>"$WINE_WORK/machine.reg" || return 1
    # Whether regedit took the file shows in the saved registry, below.
    WINEDEBUG=$WINE_SETUP_DEBUG WINEPREFIX="$prefix" "$WINELOADER" regedit /S "$(wine_path "$WINE_WORK/machine.reg")" </dev/null \
        >>"$WINE_WORK/template.log" 2>&1
    if ! WINEDEBUG=$WINE_SETUP_DEBUG WINEPREFIX="$prefix" "$WINELOADER" winecfg -v "$version" </dev/null >>"$WINE_WORK/template.log" 2>&1; then
        wine_note "Wine's $WINEARCH machines cannot pose as $version:"; cat "$WINE_WORK/template.log" >&2
        return 1
    fi
    # The server saves the registry into the prefix when it ends.
    wine_stop_server template
    mkdir -p "$prefix/drive_c/windows/Profiles/All Users/Start Menu/Programs" || return 1
    # Wine's own fonts (System, MS Sans Serif, Marlett for the caption
    # buttons) where Windows keeps its fonts: this Wine does not find them
    # where fonts-wine puts them.
    cp /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/" || { wine_note "fonts-wine is not installed"; return 1; }
    cp "$WINE_SYSTEM32_BUILD_DIR/wine/wineboot.exe" "$prefix/drive_c/windows/system32/wineboot.exe" || return 1
    if [ -d "$prefix/drive_c/windows/syswow64" ]; then
        cp "$WINE_BUILD_DIR/wine/wineboot.exe" "$prefix/drive_c/windows/syswow64/wineboot.exe" || return 1
    fi
    grep -q '"Managed"="N"' "$prefix/user.reg" || { wine_note "the template's settings were not saved"; return 1; }
}

# A fresh machine: a copy of the template (the top-level files of system32
# and syswow64, Wine's own programs and libraries, are hard links: nothing
# writes them) with a diskette of its own as drive A:, holding SETUP.EXE
# beside the files it installs, where it finds them.
machine_make() {
    local name=$1 template="$WINE_WORK/template" prefix="$WINE_WORK/$1" system
    mkdir -p "$prefix" || return 1
    (cd "$template" && tar --exclude=./drive_c/windows/system32 --exclude=./drive_c/windows/syswow64 -cf - .) |
        (cd "$prefix" && tar -xf -) || return 1
    for system in system32 syswow64; do
        [ -d "$template/drive_c/windows/$system" ] || continue
        mkdir "$prefix/drive_c/windows/$system" || return 1
        (cd "$template/drive_c/windows/$system" &&
            find . -mindepth 1 -maxdepth 1 -type f -exec cp -l -t "$prefix/drive_c/windows/$system/" {} + &&
            find . -mindepth 1 -maxdepth 1 ! -type f -exec cp -a -t "$prefix/drive_c/windows/$system/" {} +) ||
            return 1
    done
    mkdir "$prefix/diskette" && cp "$WINE_SOURCE_DIR"/resources/diskette/* "$WINE_BUILD_DIR/SETUP.EXE" "$prefix/diskette/" &&
        ln -s ../diskette "$prefix/dosdevices/a:" || return 1
    wine_start_server "$name" || return 1
    if ! WINEDEBUG=$WINE_SETUP_DEBUG WINEPREFIX="$prefix" "$WINELOADER" cmd /c exit </dev/null >"$WINE_WORK/$name.session.log" 2>&1; then
        wine_note "the Wine session of $name did not start:"; cat "$WINE_WORK/$name.session.log" >&2
        return 1
    fi
}

# The session ends with its server, two seconds after its last program, and
# a session the command started would get the stand-in for wineboot: Wine
# would make its volatile keys (HKLM\HARDWARE) only later, while the
# command runs. So a program with Wine's own wineboot goes first, as in
# machine_make: it starts the session again where it ended, and keeps it
# for the command. (A server that still runs refuses the second -p: that
# is no failure, nor is a session that was still there.)
machine_run() {
    local name=$1 prefix="$WINE_WORK/$1"
    shift
    WINEPREFIX="$prefix" "$WINESERVER" -p2 </dev/null >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" "$WINELOADER" cmd /c exit </dev/null >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" WINEDLLOVERRIDES="$WINEDLLOVERRIDES;wineboot.exe=n" "$@" </dev/null
}

# The machine stays on the list: should its background end be cut short
# (a signal to the whole process group), wine_finish ends it.
machine_end() {
    (wine_stop_server "$1" && rm -rf "${WINE_WORK:?}/$1") &
    WINE_ENDING_PIDS+=($!)
}

# Holds whether or not the caller runs under set -e: nothing here may stop
# the clean-up half-way (a killed Xvfb's wait returns 143).
wine_finish() {
    local name pid
    for pid in "${WINE_ENDING_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    WINE_ENDING_PIDS=()
    # A machine ended in the background is gone by now, unless that end was
    # cut short; a server of a prefix that no longer runs returns at once.
    for name in "${WINE_MACHINES[@]}"; do
        if [ -d "$WINE_WORK/$name" ]; then wine_stop_server "$name" || true; fi
    done
    if [ -n "$WINE_XVFB_PID" ]; then
        kill "$WINE_XVFB_PID" 2>/dev/null || true
        wait "$WINE_XVFB_PID" 2>/dev/null || true
        WINE_XVFB_PID=""
    fi
    if [ -n "$WINE_WORK" ]; then rm -rf "$WINE_WORK" || true; fi
    WINE_WORK=""
}

# The version number ("major.minor") that a winecfg -v name stands for.
wine_version_number() {
    case "$1" in
        nt40) echo 4.0 ;;
        win2k) echo 5.0 ;;
        winxp) echo 5.1 ;;
        winxp64|win2003) echo 5.2 ;;
        vista|win2008) echo 6.0 ;;
        win7|win2008r2) echo 6.1 ;;
        win8) echo 6.2 ;;
        win81) echo 6.3 ;;
        win10|win11) echo 10.0 ;;
        *) echo "" ;;
    esac
}
