# Orvik and the stand-in editor as separate programs on an X display, driven as a user
# drives them: the editor's click, a drag in Orvik's lower pane from one excitation to the
# next, keys. Shared by the headless demo (scripts/demo) and the end-to-end test
# (tests/e2e/drag_log_clipboard.sh). Source it from a bash script that runs on an X
# display (for example under xvfb-run), then:
#   session_start ORVIK WAVELSIM EXAMPLEDIR   start both programs, the editor clicks
#   session_drag_cycle                        mark the cycle after the click
#   session_key KEY...                        keys to the active window (xdotool names)
#   session_screen PNGPATH                    a picture of the whole screen
#   session_clipboard                         the clipboard's text on standard output
# After session_start, $session_te, $session_T0, $session_naq and $session_te_next hold
# the marked cycle as the synthesis made it (glottal-demo.truth.tsv), and $session_window
# is Orvik's main window. Everything started is ended when the sourcing script exits.

session_fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# Waits up to 10 s for a command to succeed.
session_wait_for() {
    for _ in $(seq 100); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# Waits up to the given seconds for a command to succeed.
session_wait_for_seconds() {
    local seconds=$1
    shift
    for _ in $(seq $((seconds * 10))); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# Whether a window manager runs: the root window names its check window.
session_wm_ready() {
    xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'
}

session_stop() {
    exec 3>&- 2>/dev/null || true
    kill ${session_editor:-} ${session_orvik:-} 2>/dev/null || true
    kill ${session_wm:-} 2>/dev/null || true
    [[ -n ${session_work:-} ]] && rm -rf "$session_work"
}

# Asks the editor one command and prints its answer (the editor answers each command with
# one line).
session_ask() {
    session_answers=$(wc -l <"$session_work/editor.log")
    echo "$*" >&3
    session_wait_for session_answered || session_fail "the editor did not answer: $*"
    tail -n 1 "$session_work/editor.log"
}
session_answered() {
    [[ $(wc -l <"$session_work/editor.log") -gt $session_answers ]]
}

session_start() {
    local orvik=$1 wavelsim=$2 examples=$3
    session_work=$(mktemp -d)
    trap session_stop EXIT
    export ORVIK_MSG_DIR=$session_work/msg LC_ALL=C QT_QPA_PLATFORM=xcb
    # Registry roots of this session only.
    export ORVIK_REG_USER=$session_work/user/registry.db
    export ORVIK_REG_MACHINE=$session_work/machine/registry.db

    # A window manager, as on a desktop: it places and activates the windows.
    if command -v openbox >/dev/null; then
        openbox --sm-disable >"$session_work/openbox.log" 2>&1 &
        session_wm=$!
        # A window manager that has taken the screen names its check window on the root
        # window; on a busy machine that can take a while.
        if ! session_wait_for_seconds 60 session_wm_ready; then
            echo "openbox did not start within 60 s; its log:" >&2
            sed 's/^/    /' "$session_work/openbox.log" >&2
        fi
    fi

    # The cycle near 1.2 s and the next one, from the truth of the synthesis.
    read -r session_te session_T0 session_naq session_te_next < <(awk -F'\t' '
        NR > 1 && $1 > 1.2035 && !found { te = $1; T0 = $2; naq = $6; found = 1; next }
        found { print te, T0, naq, $1; exit }' "$examples/glottal-demo.truth.tsv")
    [[ -n ${session_te_next:-} ]] || session_fail "no cycle near 1.2 s in the truth table"
    # The click leaves one full period and 3 ms before the excitation, as the period needs.
    session_caret=$(awk -v te="$session_te" -v T0="$session_T0" \
        'BEGIN { printf "%.6f", te - T0 - 0.003 }')

    "$orvik" >"$session_work/orvik.log" 2>&1 &
    session_orvik=$!
    session_wait_for xdotool search --onlyvisible --name '^Orvik$' ||
        session_fail "Orvik's window did not appear"

    mkfifo "$session_work/editor"
    "$wavelsim" "$examples/glottal-demo.smp" --channel 0 <"$session_work/editor" \
        >"$session_work/editor.log" 2>"$session_work/editor.err" &
    session_editor=$!
    exec 3>"$session_work/editor"
    session_wait_for grep -q '^ready' "$session_work/editor.log" || session_fail "the editor did not start"
    session_ask "caret $session_caret" >/dev/null
    session_wait_for xdotool search --onlyvisible --name '^glottal-demo.smp - Orvik$' ||
        session_fail "Orvik did not take the segment"
    session_window=$(xdotool search --onlyvisible --name '^glottal-demo.smp - Orvik$' | head -n 1)
    # Side by side, so that the picture shows both.
    xdotool windowmove --sync "$session_window" 660 40 || true
}

# The drag in the lower pane from just after the excitation of the cycle to just after the
# next one: a point 0.15 ms after an excitation lies on the derivative's steep return, from
# where the period mark walks down to the excitation's minimum.
session_drag_cycle() {
    xdotool windowactivate --sync "$session_window" 2>/dev/null || true
    sleep 0.3
    local X Y WIDTH HEIGHT SCREEN
    eval "$(xdotool getwindowgeometry --shell "$session_window")"
    # A row of the lower pane, 25 pixels above its bottom: below the pane lie a margin of
    # 8 pixels and the three status bars of 19 pixels. The pane is the white run of that
    # row, which spans the time axis, 0 to 40 ms.
    local row=$((Y + HEIGHT - 57 - 8 - 25)) left right
    read -r _ left right < <(session_ask "white $X $((X + WIDTH - 1)) $row")
    [[ $left =~ ^[0-9]+$ && $right =~ ^[0-9]+$ ]] || session_fail "no lower pane on row $row"
    column() {
        awk -v t="$1" -v caret="$session_caret" -v left="$left" -v width="$((right - left + 1))" \
            'BEGIN { printf "%d", left + ((t - caret) * 1000 + 0.15) / 40 * (width - 1) + 0.5 }'
    }
    local from to
    from=$(column "$session_te")
    to=$(column "$session_te_next")
    xdotool mousemove "$from" "$row" mousedown 1 sleep 0.1 mousemove $(((from + to) / 2)) "$row" \
        sleep 0.1 mousemove "$to" "$row" sleep 0.1 mouseup 1
    sleep 0.3
}

# Keys, one after the other, to whichever window is active.
session_key() {
    local key
    for key in "$@"; do
        xdotool key --clearmodifiers "$key"
        sleep 0.5
    done
}

session_screen() {
    [[ $(session_ask "screen $1") == grabbed ]] || echo "no picture of the screen" >&2
}

session_clipboard() {
    xclip -o -selection clipboard
}
