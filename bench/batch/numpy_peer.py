#!/usr/bin/env python3
"""The per-cycle measures as a researcher would write them with numpy: read the WAV,
form the derivative, take the excitations, and measure each cycle (T0, ptp, MDR, AQ,
NAQ, H1/H2) as Orvik defines them. Prints one row per cycle: mdr index, T0 [s], ptp,
MDR, AQ [s], NAQ, H1/H2 [dB].

    numpy_peer.py FILE.wav
"""
import sys
import wave

import numpy as np


def main():
    with wave.open(sys.argv[1]) as w:
        rate = w.getframerate()
        flow = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(float) / 32768
    deriv = np.zeros_like(flow)
    deriv[1:] = np.diff(flow) * rate

    # Excitations: negative local minima of the smoothed derivative, at least 40 % of the
    # deepest within 20 ms, at least 1 ms apart, then onto the derivative's own minimum.
    half = int(round(rate * 0.000125))
    kernel = np.ones(2 * half + 1) / (2 * half + 1)
    smooth = np.convolve(deriv, kernel, mode="same")
    inner = smooth[1:-1]
    minima = np.where((inner < 0) & (inner <= smooth[:-2]) & (inner < smooth[2:]))[0] + 1
    depth = -smooth[minima]
    window = int(np.ceil(rate / 50))
    keep = []
    starts = np.searchsorted(minima, minima - window)
    ends = np.searchsorted(minima, minima + window, side="right")
    for i, d, lo, hi in zip(minima, depth, starts, ends):
        if d >= 0.4 * depth[lo:hi].max():
            keep.append(i)
    peaks = []
    for i in keep:
        if peaks and i - peaks[-1] < rate / 1000:
            if smooth[i] < smooth[peaks[-1]]:
                peaks[-1] = i
            continue
        peaks.append(i)
    excitations = []
    for i in peaks:
        lo, hi = max(1, i - half - 1), min(len(deriv) - 1, i + half + 1)
        j = lo + int(np.argmin(deriv[lo:hi + 1]))
        while j > 0 and deriv[j] > deriv[j - 1]:
            j -= 1
        while j < len(deriv) - 1 and deriv[j] > deriv[j + 1]:
            j += 1
        excitations.append(j)

    out = []
    for a, b in zip(excitations[:-1], excitations[1:]):
        period = b - a
        if period > rate / 50 or period < rate / 1000 or a - period < 0:
            continue
        t0 = period / rate
        mdr = -deriv[a]
        low = flow[a:b + 1].min()
        high = flow[a - period:a + 1].max()
        ptp = high - low
        n = period + 1
        k = np.arange(n)
        seg = flow[a:a + n]
        x1 = np.sum(seg * np.exp(2j * np.pi * k / n))
        x2 = np.sum(seg * np.exp(4j * np.pi * k / n))
        h1h2 = 20 * np.log10(abs(x1 / x2)) if x2 != 0 else 0.0
        aq = ptp / mdr if mdr != 0 else 0.0
        out.append("%d\t%.6g\t%.6g\t%.6g\t%.6g\t%.6g\t%.6g" % (a, t0, ptp, mdr, aq, aq / t0, h1h2))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
