#!/usr/bin/env bash
# End to end, as a user works: the stand-in editor and Orvik run as separate programs on
# an X display with a window manager (run this under xvfb-run). The editor sends a caret,
# the mouse drags in Orvik's lower pane from one excitation peak to the next, F5 logs the
# cycle, and the clipboard must hold the log with the cycle's true period and NAQ. Then
# F6 shows the log, which the window manager activates, and the log keys must go on
# working from there.
#   drag_log_clipboard.sh ORVIK WAVELSIM EXAMPLEDIR OUTPUTDIR
set -euo pipefail
orvik=$1 wavelsim=$2 examples=$3 output=$4
mkdir -p "$output"
source "$(dirname "$0")/../../scripts/lib/session.sh"

session_start "$orvik" "$wavelsim" "$examples"
session_drag_cycle
session_key F5
session_screen "$output/end-to-end.png"

session_clipboard >"$session_work/clipboard" || session_fail "nothing on the clipboard"
lines=$(wc -l <"$session_work/clipboard")
[[ $lines -eq 5 ]] || session_fail "the clipboard holds $lines lines, not the log's 5: $(cat "$session_work/clipboard")"
row_text=$(tail -n 1 "$session_work/clipboard")
echo "logged: $row_text"
awk -F'\t' -v T0="$session_T0" -v naq="$session_naq" '{
    t0 = $2 / 1000; n = $10
    if ((t0 - T0) ^ 2 > (1 / 22050) ^ 2) { printf "T0 %s ms is not within a sample of %s s\n", $2, T0; exit 1 }
    if (((n - naq) / naq) ^ 2 > 0.08 ^ 2) { printf "NAQ %s is not within 8 %% of %s\n", n, naq; exit 1 }
}' <<<"$row_text" || session_fail "the logged cycle is not the true one"
echo "end to end: T0 and NAQ of the logged cycle agree with the synthesis"

# The log keys from the data-log window, once the window manager has activated it.
active_is() { [[ $(xdotool getwindowname "$(xdotool getactivewindow)") == "$1" ]]; }
session_key F6
session_wait_for active_is "Data log" || session_fail "F6 did not bring up the log window"
session_key F5
[[ $(session_clipboard | wc -l) -eq 6 ]] || session_fail "F5 in the log window logged nothing"
session_key shift+F5
[[ $(session_clipboard | wc -l) -eq 4 ]] || session_fail "Shift+F5 in the log window started no new log"
session_key F6
session_wait_for active_is "glottal-demo.smp - Orvik" ||
    session_fail "F6 in the log window did not hide it"
echo "end to end: F5, Shift+F5 and F6 work from the log window"
