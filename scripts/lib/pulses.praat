# Praat's periodic pulses (cross-correlation) of every recording named in a list, one
# pulse time per line, in a file beside each recording ("NAME.praat.txt").
#   praat --run pulses.praat LIST FLOOR CEILING
form Pulses
    text list
    positive floor 60
    positive ceiling 500
endform
strings = Read Strings from raw text file: list$
n = Get number of strings
for i to n
    selectObject: strings
    file$ = Get string: i
    sound = Read from file: file$
    pulses = To PointProcess (periodic, cc): floor, ceiling
    points = Get number of points
    text$ = ""
    for j to points
        t = Get time from index: j
        text$ = text$ + fixed$(t, 7) + newline$
    endfor
    out$ = file$ - ".wav" + ".praat.txt"
    writeFile: out$, text$
    removeObject: sound, pulses
endfor
