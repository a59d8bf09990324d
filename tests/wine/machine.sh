# Windows test machines under Wine, for tests/scenario --windows and
# tools/screenshots. Sourced, not run. Everything lives in one temporary
# folder ($WINE_WORK) that wine_finish removes; the processes started here
# (Xvfb, one wineserver a machine) are ended by their process id.
#
#   wine_begin BUILD          the folder, a display, the template machine
#   machine_make NAME         a fresh machine $WINE_WORK/NAME, copied from it,
#                             with its Wine session started
#   machine_run NAME CMD...   runs CMD (a Wine command line) on that machine
#   machine_end NAME          waits for the machine's Wine session to end, then
#                             removes it, in the background
#   wine_finish               waits for those, ends what is left, removes the folder
#
# A machine is a 32-bit prefix prepared as a fresh Windows NT machine:
#   - "Common Programs" of HKLM\...\Explorer\Shell Folders is
#     C:\windows\Profiles\All Users\Start Menu\Programs, and that folder exists;
#   - drive A: is the setup diskette, a folder holding resources/diskette/*;
#   - system32\wineboot.exe is our session-end stand-in: it records
#     ExitWindowsEx requests in C:\windows\session-end.log and ends nothing.
#     Wine decides between its own wineboot and this file by the
#     WINEDLLOVERRIDES of the Unix environment a program inherits, so the
#     session is started with Wine's (which prepares it), and the commands of
#     machine_run, with wineboot.exe=n, get ours;
#   - Wine's X11 driver does not manage windows (no window manager runs, and
#     a managed window waits two seconds for one whenever it hides).

WINE_SOURCE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WINE_WORK=""
WINE_XVFB_PID=""
WINE_BUILD=""
declare -A WINE_SERVER_PIDS=()
WINE_ENDING_PIDS=()

wine_note() { echo "wine: $*" >&2; }

# A Windows path for a host path, through Wine's drive Z:.
wine_path() {
    local path
    path=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    printf 'Z:%s' "${path//\//\\}"
}

wine_begin() {
    WINE_BUILD=$(cd "$1" && pwd)
    local tool
    for tool in wine wineserver Xvfb; do
        command -v "$tool" >/dev/null || { wine_note "$tool is not installed"; return 1; }
    done
    for tool in SETUP.EXE scenario_runner.exe scenario_hook.dll wine/wineboot.exe; do
        [ -f "$WINE_BUILD/$tool" ] || { wine_note "$WINE_BUILD/$tool is not built"; return 1; }
    done
    WINE_WORK=$(mktemp -d "${TMPDIR:-/tmp}/wine-machines-XXXXXX")
    mkdir -p "$WINE_WORK/home"
    # Wine links a prefix's user folders into $HOME and would add menu
    # entries there: a home of its own keeps the host's untouched.
    export HOME="$WINE_WORK/home" XDG_CONFIG_HOME="$WINE_WORK/home/.config"
    export XDG_DATA_HOME="$WINE_WORK/home/.local/share" XDG_CACHE_HOME="$WINE_WORK/home/.cache"
    # Wine's server keeps its sockets in a folder under $TMPDIR.
    mkdir -p "$WINE_WORK/tmp"
    export TMPDIR="$WINE_WORK/tmp"
    export WINEARCH=win32 WINEDEBUG=-all
    export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
    unset WINESERVER WINELOADER
    wine_start_display || return 1
    wine_make_template || return 1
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

# Starts a wineserver for the prefix and waits until it takes connections.
# It ends by itself, with the session's own programs, a little while after
# the last program of the prefix has ended.
wine_start_server() {
    local name=$1 prefix="$WINE_WORK/$1" tries
    WINEPREFIX="$prefix" wineserver --foreground --persistent=2 </dev/null >/dev/null 2>&1 &
    WINE_SERVER_PIDS[$name]=$!
    for tries in $(seq 100); do
        WINEPREFIX="$prefix" wineserver_ready && return 0
        sleep 0.05
    done
    wine_note "the wineserver of $name did not start"
    return 1
}

# True when the prefix's server socket exists (Wine names its folder by the
# prefix's device and inode).
wineserver_ready() {
    local dev ino
    read -r dev ino < <(stat -c '%d %i' "$WINEPREFIX")
    compgen -G "$TMPDIR/wine-*/server-$(printf '%x-%x' "$dev" "$ino")/socket" >/dev/null ||
        compgen -G "/tmp/.wine-$(id -u)/server-$(printf '%x-%x' "$dev" "$ino")/socket" >/dev/null
}

# True while the process runs (an ended child not yet waited for does not).
wine_alive() {
    local state
    state=$(awk '/^State:/ {print $2}' "/proc/$1/status" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

# Waits for the machine's server to end by itself (it does once the session's
# programs have ended), else ends it by its process id.
wine_await_server() {
    local name=$1 pid=${WINE_SERVER_PIDS[$1]:-} tries
    [ -n "$pid" ] || return 0
    for tries in $(seq 150); do
        wine_alive "$pid" || return 0
        sleep 0.1
    done
    wine_note "the Wine session of $name did not end; ending its processes"
    wine_end_programs "$WINE_WORK/$name"
    kill "$pid" 2>/dev/null
}

# Ends, by process id, the programs of a prefix: the processes that Wine
# started with that WINEPREFIX (they all inherit it), the server aside.
wine_end_programs() {
    local prefix=$1 proc pids=()
    for proc in /proc/[0-9]*; do
        [ "${proc#/proc/}" = "$$" ] && continue
        if tr '\0' '\n' <"$proc/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" &&
            ! grep -q wineserver "$proc/cmdline" 2>/dev/null; then
            pids+=("${proc#/proc/}")
        fi
    done
    [ ${#pids[@]} -gt 0 ] || return 0
    kill "${pids[@]}" 2>/dev/null
    sleep 1
    kill -KILL "${pids[@]}" 2>/dev/null
    return 0
}

wine_stop_server() {
    local pid=${WINE_SERVER_PIDS[$1]:-}
    [ -n "$pid" ] || return 0
    wine_await_server "$1"
    wait "$pid" 2>/dev/null
    unset "WINE_SERVER_PIDS[$1]"
}

wine_make_template() {
    local prefix="$WINE_WORK/template"
    wine_note "making the template machine"
    mkdir -p "$prefix"
    wine_start_server template || return 1
    if ! WINEPREFIX="$prefix" wineboot --init </dev/null >"$WINE_WORK/template.log" 2>&1; then
        wine_note "wineboot failed:"; cat "$WINE_WORK/template.log" >&2
        return 1
    fi
    local programs='C:\windows\Profiles\All Users\Start Menu\Programs'
    cat >"$WINE_WORK/machine.reg" <<EOF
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
    local color
    for color in "${colors[@]}"; do
        printf '"%s"="%s"\n' "${color%%=*}" "$(tr . ' ' <<<"${color#*=}")" >>"$WINE_WORK/machine.reg"
    done
    WINEPREFIX="$prefix" wine regedit /S "$(wine_path "$WINE_WORK/machine.reg")" </dev/null \
        >>"$WINE_WORK/template.log" 2>&1
    # The server saves the registry into the prefix when it ends.
    wine_stop_server template
    mkdir -p "$prefix/drive_c/windows/Profiles/All Users/Start Menu/Programs"
    # Wine's own fonts (System, MS Sans Serif, Marlett for the caption
    # buttons) where Windows keeps its fonts: this Wine does not find them
    # where fonts-wine puts them.
    cp /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/" || { wine_note "fonts-wine is not installed"; return 1; }
    cp "$WINE_BUILD/wine/wineboot.exe" "$prefix/drive_c/windows/system32/wineboot.exe"
    grep -q '"Managed"="N"' "$prefix/user.reg" || { wine_note "the template's settings were not saved"; return 1; }
}

# A fresh machine: a copy of the template (the top-level files of system32,
# Wine's own programs and libraries, are hard links: nothing writes them) with
# a diskette of its own as drive A:.
machine_make() {
    local name=$1 template="$WINE_WORK/template" prefix="$WINE_WORK/$1"
    mkdir -p "$prefix"
    (cd "$template" && tar --exclude=./drive_c/windows/system32 -cf - .) | (cd "$prefix" && tar -xf -) || return 1
    mkdir "$prefix/drive_c/windows/system32"
    (cd "$template/drive_c/windows/system32" &&
        find . -mindepth 1 -maxdepth 1 -type f -exec cp -l -t "$prefix/drive_c/windows/system32/" {} + &&
        find . -mindepth 1 -maxdepth 1 ! -type f -exec cp -a -t "$prefix/drive_c/windows/system32/" {} +) || return 1
    mkdir "$prefix/diskette"
    cp "$WINE_SOURCE_DIR"/resources/diskette/* "$prefix/diskette/"
    ln -s ../diskette "$prefix/dosdevices/a:"
    wine_start_server "$name" || return 1
    WINEPREFIX="$prefix" wine cmd /c exit </dev/null >/dev/null 2>&1
}

machine_run() {
    local name=$1
    shift
    WINEPREFIX="$WINE_WORK/$name" WINEDLLOVERRIDES="$WINEDLLOVERRIDES;wineboot.exe=n" "$@" </dev/null
}

machine_end() {
    (wine_await_server "$1" && rm -rf "${WINE_WORK:?}/$1") &
    WINE_ENDING_PIDS+=($!)
}

wine_finish() {
    local name pid
    for pid in "${WINE_ENDING_PIDS[@]}"; do wait "$pid" 2>/dev/null; done
    WINE_ENDING_PIDS=()
    for name in "${!WINE_SERVER_PIDS[@]}"; do wine_stop_server "$name"; done
    if [ -n "$WINE_XVFB_PID" ]; then
        kill "$WINE_XVFB_PID" 2>/dev/null
        wait "$WINE_XVFB_PID" 2>/dev/null
        WINE_XVFB_PID=""
    fi
    [ -n "$WINE_WORK" ] && rm -rf "$WINE_WORK"
    WINE_WORK=""
}
