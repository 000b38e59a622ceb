#!/usr/bin/env python3
"""The accuracy table: Orvik's rows (and Praat's pulses, when there) against the truth of
the synthesized recordings. Writes markdown; with --check, holds the figures to bounds.

    accuracy.py GRIDDIR OUTPUT.md [--check]
"""
import csv
import math
import os
import statistics
import sys


def read_tsv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def percentile(values, share):
    if not values:
        return float("nan")
    values = sorted(values)
    k = (len(values) - 1) * share
    lo, hi = math.floor(k), math.ceil(k)
    return values[lo] + (values[hi] - values[lo]) * (k - lo)


def orvik_rows(path):
    """The rows of orvikbatch's output: time, T0 (s), NAQ, AQ (s), H1/H2 (dB)."""
    rows = []
    with open(path) as f:
        lines = f.read().splitlines()
    for line in lines[1:]:
        c = line.split("\t")
        rows.append({"time": float(c[0]), "T0": float(c[1]) / 1000, "NAQ": float(c[9]),
                     "AQ": float(c[8]) / 1000, "H1H2": float(c[10])})
    return rows


def evaluate(grid, name):
    truth = read_tsv(os.path.join(grid, name + ".truth.tsv"))
    cycles = [{k: float(v) for k, v in t.items()} for t in truth]
    rate = None
    # The cycles that can be measured: one before (the period reflected before the
    # excitation) and one after (the next excitation).
    eligible = list(range(1, len(cycles) - 1))
    rows = orvik_rows(os.path.join(grid, name + ".orvik.tsv"))
    result = {"eligible": len(eligible), "found": 0, "extra": 0, "t0": [], "naq": [],
              "aq": [], "h1h2": []}
    used = set()
    for row in rows:
        best = min(range(len(cycles)), key=lambda k: abs(cycles[k]["te_s"] - row["time"]),
                   default=None)
        if best is None or abs(cycles[best]["te_s"] - row["time"]) > 0.25 * cycles[best]["T0_s"] \
                or best in used:
            result["extra"] += 1
            continue
        used.add(best)
        if best not in eligible:
            continue
        c = cycles[best]
        result["found"] += 1
        result["t0"].append(abs(row["T0"] - c["T0_s"]))
        result["naq"].append(abs(row["NAQ"] / c["NAQ"] - 1) * 100)
        result["aq"].append(abs(row["AQ"] / c["AQ_s"] - 1) * 100)
        result["h1h2"].append(abs(row["H1H2"] - c["H1H2_dB"]))
    praat_path = os.path.join(grid, name + ".praat.txt")
    if os.path.exists(praat_path):
        with open(praat_path) as f:
            pulses = [float(x) for x in f.read().split()]
        # A cycle is found when exactly one pulse falls in it (opening to opening).
        owner = {}
        for p in pulses:
            for k, c in enumerate(cycles):
                if c["start_s"] <= p < c["start_s"] + c["T0_s"]:
                    owner.setdefault(k, []).append(p)
                    break
        single = {k: ps[0] for k, ps in owner.items() if len(ps) == 1}
        result["praat_found"] = sum(1 for k in eligible if k in single)
        result["praat_t0"] = [abs(single[k + 1] - single[k] - cycles[k]["T0_s"])
                              for k in eligible if k in single and k + 1 in single]
    return result


def main():
    grid, output = sys.argv[1], sys.argv[2]
    check = "--check" in sys.argv[3:]
    conditions = read_tsv(os.path.join(grid, "conditions.tsv"))
    praat = any(os.path.exists(os.path.join(grid, c["name"] + ".praat.txt")) for c in conditions)
    lines = [
        "# Accuracy of the cycle measurement",
        "",
        "Made by `scripts/accuracy`: LF-model recordings (the example generator's model, mono "
        "16-bit WAV, peak flow at half the full scale, 2 s each) measured with `orvikbatch` "
        "(default F0 range 50 to 1000 Hz) and compared with the synthesis, cycle by cycle.",
        "",
        "- *found*: share of the true cycles (all but the first and the last of a recording) "
        "measured; *extra*: rows that match no cycle.",
        "- *T0*: error of the period in samples; *NAQ*, *AQ*: relative error in %; "
        "*H1/H2*: error in dB. Each as median / 95th percentile of the absolute error.",
        "- *Praat*: `To PointProcess (periodic, cc)` (floor 60 Hz, ceiling 500 Hz) on the same "
        "recordings: share of cycles with exactly one pulse, and the error of the pulse-to-pulse "
        "period in samples." if praat else "- Praat was not run for this table.",
        "- Noise: white, its rms against the peak flow. Glide: F0 from 0.85 to 1.15 times "
        "the nominal F0 over the recording.",
        "",
        "Known sources of bias:",
        "",
        "- The MDR is read from the backward difference of neighbouring samples, which "
        "averages the derivative over one sample: a sharp excitation (small Rd, low sample rate) "
        "reads shallower, and AQ and NAQ read larger, by up to tens of percent.",
        "- T0 is the distance from one MDR peak to the next, a whole number of samples. "
        "While F0 glides, that distance is not the period of the cycle that starts at the "
        "first peak: the synthesis changes the period from cycle to cycle.",
        "- The flow's maximum is sought in the period before the MDR peak, its minimum in the "
        "period after; the levels carry the noise.",
        "- Noise: the derivative is not smoothed, so noise adds to the MDR peak's depth (and can "
        "move it by a few samples) in proportion to the sample rate: at -40 dB and 44.1 kHz "
        "the MDR reads much deeper and AQ and NAQ much smaller.",
        "- H1/H2 is taken from one period plus one sample, rectangular-windowed from the MDR "
        "peak: the bins do not fall exactly on the harmonics.",
        "",
    ]
    header = "| Rd | F0 | glide | rate | noise | found | extra | T0 [samples] | NAQ [%] | AQ [%] | H1/H2 [dB] |"
    rule = "|---|---|---|---|---|---|---|---|---|---|---|"
    if praat:
        header += " Praat found | Praat T0 [samples] |"
        rule += "---|---|"
    lines += [header, rule]
    failures = []
    totals = {"eligible": 0, "found": 0, "extra": 0}
    for c in conditions:
        r = evaluate(grid, c["name"])
        rate = float(c["rate"])
        share = r["found"] / r["eligible"] if r["eligible"] else float("nan")
        fig = lambda v, scale=1: "%.3g / %.3g" % (statistics.median(v) * scale,
                                                  percentile(v, 0.95) * scale) if v else "-"
        row = "| %s | %s | %s | %s | %s | %.1f %% | %d | %s | %s | %s | %s |" % (
            c["Rd"], c["F0"], c["glide"], c["rate"], c["noise_dB"], 100 * share, r["extra"],
            fig(r["t0"], rate), fig(r["naq"]), fig(r["aq"]), fig(r["h1h2"]))
        if praat:
            if "praat_found" in r:
                row += " %.1f %% | %s |" % (100 * r["praat_found"] / r["eligible"],
                                            fig(r["praat_t0"], rate))
            else:
                row += " - | - |"
        lines.append(row)
        for key in totals:
            totals[key] += r[key]
        if check:
            # Bounds that catch a regression, above the biases the table names.
            clean = c["noise_dB"] in ("off", "-60")
            if share < (0.99 if clean else 0.95):
                failures.append("%s: %.1f %% of the cycles found" % (c["name"], 100 * share))
            if r["extra"] > (0 if clean else 0.02 * r["eligible"]):
                failures.append("%s: %d extra rows" % (c["name"], r["extra"]))
            if clean and r["t0"]:
                bound = 1.01 if c["glide"] == "no" else 6
                if percentile(r["t0"], 0.95) * rate > bound:
                    failures.append("%s: T0 off by more than %g samples" % (c["name"], bound))
                if statistics.median(r["naq"]) > 35:
                    failures.append("%s: NAQ off by %.1f %%" % (c["name"], statistics.median(r["naq"])))
                if statistics.median(r["h1h2"]) > 1.5:
                    failures.append("%s: H1/H2 off by %.2f dB" % (c["name"], statistics.median(r["h1h2"])))
    lines += ["", "Over all %d conditions: %d of %d true cycles found (%.2f %%), %d extra rows." % (
        len(conditions), totals["found"], totals["eligible"],
        100 * totals["found"] / max(1, totals["eligible"]), totals["extra"]), ""]
    with open(output, "w") as f:
        f.write("\n".join(lines))
    if failures:
        print("\n".join(failures), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
