#!/usr/bin/env bash
# End to end, as a user works: the stand-in editor and Orvik run as separate programs on
# an X display (run this under xvfb-run). The editor sends a caret, the mouse drags in
# Orvik's lower pane from one excitation peak to the next, F5 logs the cycle, and the
# clipboard must hold the log with the cycle's true period and NAQ.
#   drag_log_clipboard.sh ORVIK WAVELSIM EXAMPLEDIR OUTPUTDIR
set -euo pipefail
orvik=$1 wavelsim=$2 examples=$3 output=$4
mkdir -p "$output"

work=$(mktemp -d)
export ORVIK_MSG_DIR=$work/msg LC_ALL=C QT_QPA_PLATFORM=xcb
# Registry roots of this run only.
export ORVIK_REG_USER=$work/user/registry.db ORVIK_REG_MACHINE=$work/machine/registry.db
cleanup() {
    exec 3>&- 2>/dev/null || true
    kill "${editor:-}" "${orvikpid:-}" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# Waits up to 10 s for a command to succeed.
wait_for() {
    for _ in $(seq 100); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# The cycle near 1.2 s and the next one, from the truth of the synthesis.
read -r te T0 naq te_next < <(awk -F'\t' 'NR > 1 && $1 > 1.2035 && !found { te = $1; T0 = $2; naq = $6; found = 1; next }
    found { print te, T0, naq, $1; exit }' "$examples/glottal-demo.truth.tsv")
[[ -n ${te_next:-} ]] || fail "no cycle near 1.2 s in the truth table"
# The click leaves one full period and 3 ms before the excitation, as the period needs.
caret=$(awk -v te="$te" -v T0="$T0" 'BEGIN { printf "%.6f", te - T0 - 0.003 }')

"$orvik" >"$work/orvik.log" 2>&1 &
orvikpid=$!
wait_for xdotool search --name '^Orvik$' || fail "Orvik's window did not appear"
window=$(xdotool search --name '^Orvik$' | head -n 1)

mkfifo "$work/editor"
"$wavelsim" "$examples/glottal-demo.smp" --channel 0 <"$work/editor" >"$work/editor.log" 2>&1 &
editor=$!
exec 3>"$work/editor"
wait_for grep -q '^ready' "$work/editor.log" || fail "the editor did not start"
echo "caret $caret" >&3
wait_for xdotool search --name '^glottal-demo.smp - Orvik$' || fail "Orvik did not take the segment"
# Side by side, so that the picture shows both (there is no window manager to place them).
xdotool windowmove --sync "$window" 660 40 || true

# Pane geometry: the lower pane starts right of the value axis (2 + 37 pixels) and spans
# the time axis, 0 to 40 ms; the three status bars of 19 pixels lie below it.
eval "$(xdotool getwindowgeometry --shell "$window")"
pane_left=$((X + 39))
pane_width=$((WIDTH - 41))
row=$((Y + HEIGHT - 57 - 8 - 25))
# A point 0.15 ms after an excitation lies on the derivative's steep return, from where
# the period mark walks down to the excitation's minimum.
column() {
    awk -v t="$1" -v caret="$caret" -v left="$pane_left" -v width="$pane_width" \
        'BEGIN { printf "%d", left + ((t - caret) * 1000 + 0.15) / 40 * (width - 1) + 0.5 }'
}
from=$(column "$te")
to=$(column "$te_next")
xdotool mousemove "$from" "$row" mousedown 1 sleep 0.1 mousemove $(((from + to) / 2)) "$row" \
    sleep 0.1 mousemove "$to" "$row" sleep 0.1 mouseup 1
sleep 0.3
xdotool windowfocus --sync "$window" key F5
sleep 0.5
echo "screen $output/end-to-end.png" >&3
wait_for grep -q '^grabbed' "$work/editor.log" || echo "no picture of the screen" >&2

xclip -o -selection clipboard >"$work/clipboard" || fail "nothing on the clipboard"
lines=$(wc -l <"$work/clipboard")
[[ $lines -eq 5 ]] || fail "the clipboard holds $lines lines, not the log's 5: $(cat "$work/clipboard")"
row_text=$(tail -n 1 "$work/clipboard")
echo "logged: $row_text"
awk -F'\t' -v T0="$T0" -v naq="$naq" '{
    t0 = $2 / 1000; n = $10
    if ((t0 - T0) ^ 2 > (1 / 22050) ^ 2) { printf "T0 %s ms is not within a sample of %s s\n", $2, T0; exit 1 }
    if (((n - naq) / naq) ^ 2 > 0.08 ^ 2) { printf "NAQ %s is not within 8 %% of %s\n", n, naq; exit 1 }
}' <<<"$row_text" || fail "the logged cycle is not the true one"
echo "end to end: T0 and NAQ of the logged cycle agree with the synthesis"
