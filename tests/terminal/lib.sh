# Shared by the terminal tests and the tools' tests (tests/tools): a
# temporary folder ($work) that goes at the end, fail, and for the terminal
# tests tmux servers on sockets of their own and bounded waits on what the
# screen shows. Sourced with SOURCE_DIR and BUILD_DIR set (the tests' CMake
# does).
# Error policy, for every test that sources this: set -e, -u and pipefail;
# a command that fails ends the test as failed, a check that fails says what
# it missed through fail (exit 1).
set -euo pipefail
: "${SOURCE_DIR:?}" "${BUILD_DIR:?}"
export LANG=C.UTF-8
unset LC_ALL

work=$(mktemp -d)
# The servers' sockets live in the temporary folder, and go with it.
export TMUX_TMPDIR="$work"
# Each run gets a tmux server of its own: a new server on the socket of one
# that is still shutting down can fail to start.
sockets=()
socket=""
cleanup() {
    local each
    for each in "${sockets[@]}"; do tmux -L "$each" kill-server 2>/dev/null || true; done
    rm -rf -- "$work"
}
trap cleanup EXIT

t() { tmux -L "$socket" "$@"; }

# The pane of the session "run", spelled exactly: a bare "-t run" is also
# taken as the prefix of a window name such as "run.sh[dead]" of another
# session, and tmux then answers for that one.
RUN_SESSION="=run"
RUN_PANE="=run:"

fail() {
    echo "FAIL: $*" >&2
    if [ -n "$socket" ] && t has-session -t "$RUN_SESSION" 2>/dev/null; then
        echo "---- the terminal shows:" >&2
        t capture-pane -p -S - -t "$RUN_PANE" >&2 || true
        echo "----" >&2
    fi
    exit 1
}

# start COLUMNS ROWS COMMAND: runs COMMAND on a fresh terminal of that size.
# Its exit status goes to a file: tmux does not always learn it in time.
runs=0
start() {
    [ -z "$socket" ] || t kill-server 2>/dev/null || true
    # The panes stay when their program ends, so the last screen can be read.
    [ -f "$work/tmux.conf" ] || printf 'set -g remain-on-exit on\nset -g history-limit 10000\n' >"$work/tmux.conf"
    runs=$((runs + 1))
    socket="quorvane-terminal-test-$$-$runs"
    sockets+=("$socket")
    status_file="$work/status.$runs"
    t -f "$work/tmux.conf" new-session -d -s run -x "$1" -y "$2" \
        -e LANG=C.UTF-8 -e BUILD_DIR="$BUILD_DIR" -e XDG_STATE_HOME="$work/state" \
        "$3; echo \$? >'$status_file'"
}

screen() { t capture-pane -p -t "$RUN_PANE"; }
screen_with_attributes() { t capture-pane -e -p -t "$RUN_PANE"; }
# Everything the terminal printed, the scrolled-off lines included, with
# the lines it wrapped joined again.
transcript() { t capture-pane -p -J -S - -t "$RUN_PANE"; }

keys() {
    t send-keys -t "$RUN_PANE" "$@"
    sleep 0.1
}

# wait_for TEXT [SECONDS]: until the screen shows TEXT.
wait_for() {
    local deadline=$((SECONDS + ${2:-15}))
    while ((SECONDS < deadline)); do
        screen | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    fail "the screen never showed: $1"
}

# wait_gone TEXT [SECONDS]: until the screen no longer shows TEXT.
wait_gone() {
    local deadline=$((SECONDS + ${2:-15}))
    while ((SECONDS < deadline)); do
        screen | grep -qF -- "$1" || return 0
        sleep 0.1
    done
    fail "the screen kept showing: $1"
}

# still_shows TEXT: the screen shows TEXT and keeps showing it for a moment.
still_shows() {
    sleep 0.5
    screen | grep -qF -- "$1" || fail "the screen stopped showing: $1"
    [ ! -e "$status_file" ] || fail "the program ended"
}

# wait_exit [SECONDS]: until the command has ended; prints its exit status.
wait_exit() {
    local deadline=$((SECONDS + ${1:-15}))
    while ((SECONDS < deadline)); do
        if [ -s "$status_file" ]; then
            cat "$status_file"
            return 0
        fi
        sleep 0.1
    done
    fail "the command did not end"
}

expect_transcript() {
    transcript | grep -qF -- "$1" || fail "the transcript lacks: $1"
}

# expect_said TEXT: the transcript holds TEXT, a line the program broke
# between words at the terminal's edge read whole again.
expect_said() {
    transcript | tr '\n' ' ' | tr -s ' ' | grep -qF -- "$1" || fail "the transcript does not say: $1"
}

# focused TEXT [SECONDS]: until TEXT starts in reverse video, the focus mark
# (TEXT up to the mnemonic letter, which has attributes of its own).
focused() {
    local deadline=$((SECONDS + ${2:-15}))
    while ((SECONDS < deadline)); do
        screen_with_attributes | grep -qF -- $'\e[7m'"$1" && return 0
        sleep 0.1
    done
    fail "the focus never showed on: $1"
}

# click TEXT: a mouse click (press and release, xterm's encoding) on the first
# cell of TEXT on the screen.
click() {
    local row=0 line prefix
    while IFS= read -r line; do
        if [[ "$line" == *"$1"* ]]; then
            prefix=${line%%"$1"*}
            local col=${#prefix}
            local x y
            x=$(printf "\\$(printf '%03o' $((33 + col)))")
            y=$(printf "\\$(printf '%03o' $((33 + row)))")
            t send-keys -t "$RUN_PANE" -l $'\e[M '"$x$y"
            t send-keys -t "$RUN_PANE" -l $'\e[M#'"$x$y"
            sleep 0.1
            return 0
        fi
        row=$((row + 1))
    done < <(screen)
    fail "nothing to click: $1 is not on the screen"
}
