#!/usr/bin/env python3
"""The accuracy table: Orvik's rows (and Praat's pulses, when there) against the truth of
the synthesized recordings. Writes markdown; with --check, holds the figures to bounds.

    accuracy.py GRIDDIR OUTPUT.md [--real REALDIR] [--speech SPEECHGRID] [--check]
    accuracy.py --speech-only SPEECHGRID OUTPUT.md [--check]

REALDIR holds the grid of the signals users have: noise down to -20 dB, a closure
ripple, baseline wander, jitter and shimmer, and upside-down flows (measured with
--invert, and once without it for the warning, in NAME.warnings.txt).
--speech appends the section "From speech": synthetic vowels inverse-filtered and measured
(SPEECHGRID from make_vowelgrid, with NAME.iaif.tsv from measure_speech and NAME.flow.tsv
from orvikbatch on the true flow). --speech-only replaces that section of an existing
OUTPUT.md and leaves the rest as it is.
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


def evaluate(grid, name, suffix=".orvik.tsv"):
    truth = read_tsv(os.path.join(grid, name + ".truth.tsv"))
    cycles = [{k: float(v) for k, v in t.items()} for t in truth]
    rate = None
    # The cycles that can be measured: one before (the period reflected before the
    # excitation) and one after (the next excitation).
    eligible = list(range(1, len(cycles) - 1))
    rows_path = os.path.join(grid, name + suffix)
    rows = orvik_rows(rows_path) if os.path.exists(rows_path) else []
    result = {"eligible": len(eligible), "found": 0, "extra": 0, "t0": [], "naq": [],
              "aq": [], "h1h2": [], "long": 0, "naq_signed": []}
    used = set()
    for row in rows:
        best = min(range(len(cycles)), key=lambda k: abs(cycles[k]["te_s"] - row["time"]),
                   default=None)
        # A row that spans two periods (or more) of the voice.
        if best is not None and row["T0"] > 1.5 * cycles[best]["T0_s"]:
            result["long"] += 1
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
        result["naq_signed"].append((row["NAQ"] / c["NAQ"] - 1) * 100)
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


def warned(grid, name):
    path = os.path.join(grid, name + ".warnings.txt")
    return os.path.exists(path) and "upside down" in open(path).read()


def real_section(grid, check, failures):
    """The table of the signals users have, beside Praat."""
    conditions = read_tsv(os.path.join(grid, "conditions.tsv"))
    results = {c["name"]: evaluate(grid, c["name"]) for c in conditions}
    praat = any("praat_found" in r for r in results.values())
    lines = [
        "## The signals users have",
        "",
        "LF-model flows (1 s each, 16-bit WAV) as an inverse filter leaves them: white noise "
        "from -35 to -20 dB of the peak flow, and on top of it *ripple* (a decaying 600-900 Hz "
        "resonance at each closure at -20 dB of the peak flow), *wander* (a slow baseline "
        "wander of 20 %% of the peak flow), *vary* (2 %% jitter and 10 %% shimmer) or *inverted* "
        "(the flow upside down, measured with `--invert`). Rd %s; F0 %s Hz; rates %s Hz. "
        "*two-period rows*: rows whose T0 is more than 1.5 "
        "times the true period (none should be written)." % tuple(
            ", ".join(sorted({c[k] for c in conditions}, key=float)) for k in ("Rd", "F0", "rate")),
        "",
    ]
    header = "| noise | signal | found (all) | found (worst) | extra | two-period rows | NAQ [%] median |"
    rule = "|---|---|---|---|---|---|---|"
    if praat:
        header += " Praat found (all) | Praat found (worst) |"
        rule += "---|---|"
    lines += [header, rule]
    groups = {}
    for c in conditions:
        groups.setdefault((c["noise_dB"], c["extra"]), []).append(c)
    order = lambda key: (-float(key[0]) if key[0] != "off" else -99, key[1])
    for key in sorted(groups, key=order):
        members = groups[key]
        rs = [results[c["name"]] for c in members]
        eligible = sum(r["eligible"] for r in rs)
        found = sum(r["found"] for r in rs)
        worst = min(r["found"] / r["eligible"] for r in rs if r["eligible"])
        naq = statistics.median([statistics.median(r["naq"]) for r in rs if r["naq"]] or [float("nan")])
        row = "| %s | %s | %.1f %% | %.1f %% | %d | %d | %.3g |" % (
            key[0], key[1], 100 * found / eligible, 100 * worst, sum(r["extra"] for r in rs),
            sum(r["long"] for r in rs), naq)
        if praat:
            pf = sum(r.get("praat_found", 0) for r in rs)
            pw = min(r.get("praat_found", 0) / r["eligible"] for r in rs if r["eligible"])
            row += " %.1f %% | %.1f %% |" % (100 * pf / eligible, 100 * pw)
        lines.append(row)
    # Polarity: every upside-down recording warned of, no upright one.
    inverted = [c for c in conditions if c["extra"] == "inverted"]
    upright = [c for c in conditions if c["extra"] != "inverted"]
    warned_inverted = sum(warned(grid, c["name"]) for c in inverted)
    warned_upright = sum(warned(grid, c["name"]) for c in upright)
    lines += [
        "",
        "Polarity: without `--invert`, %d of %d upside-down recordings were named in a warning "
        "(\"the flow looks upside down\"), and %d of %d recordings the right way up." % (
            warned_inverted, len(inverted), warned_upright, len(upright)),
        "",
        "Every condition, one by one:",
        "",
    ]
    header = "| Rd | F0 | rate | noise | signal | found | extra | two-period rows | NAQ [%] | AQ [%] |"
    rule = "|---|---|---|---|---|---|---|---|---|---|"
    if praat:
        header += " Praat found |"
        rule += "---|"
    lines += [header, rule]
    fig = lambda v: "%.3g / %.3g" % (statistics.median(v), percentile(v, 0.95)) if v else "-"
    for c in conditions:
        r = results[c["name"]]
        share = r["found"] / r["eligible"] if r["eligible"] else float("nan")
        row = "| %s | %s | %s | %s | %s | %.1f %% | %d | %d | %s | %s |" % (
            c["Rd"], c["F0"], c["rate"], c["noise_dB"], c["extra"], 100 * share, r["extra"],
            r["long"], fig(r["naq"]), fig(r["aq"]))
        if praat:
            row += " %.1f %% |" % (100 * r.get("praat_found", 0) / r["eligible"]) if r["eligible"] else " - |"
        lines.append(row)
        if check:
            if float(c["noise_dB"]) >= -25 and share < 0.99:
                failures.append("%s: %.1f %% of the cycles found" % (c["name"], 100 * share))
            if r["long"]:
                failures.append("%s: %d rows span two periods" % (c["name"], r["long"]))
    if check:
        if warned_inverted < len(inverted):
            failures.append("%d upside-down recordings not warned of" % (len(inverted) - warned_inverted))
        if warned_upright:
            failures.append("%d upright recordings warned of" % warned_upright)
    return lines + [""]
SPEECH_HEADING = "## From speech"

SHORTFALL = """Where it falls short, and why:

- Breathy voices (Rd 2) up to 150 Hz come back within 2 to 5 %; the goal of a median NAQ
  error of 5 % up to 150 Hz is missed mostly by modal voices (Rd about 1, 10 to 13 % off;
  for /a/ NAQ reads low throughout) and by sharp closures (Rd 0.5, 6 to 9 %). IAIF models the glottal source with an all-pole filter of low
  order (2); the LF pulse's return phase adds a further 6 dB per octave of fall above about
  1 / (2 pi ta) (a few hundred Hz at Rd 1), which the vocal-tract model of the higher order
  takes over. Cancelling it sharpens the closure in the flow: the MDR reads deeper and NAQ
  lower. Raising the glottal order, iterating IAIF once more, longer or shorter frames and a
  stronger white-noise correction were tried and did not remove it; white noise at the
  microphone (-40, -30 dB) hides the steep top of the spectrum and so lessens it for /a/.
- Close vowels (/i/, /u/: F1 at 270 and 300 Hz) at F0 from 200 Hz: the first harmonics lie
  on F1, the autocorrelation LPC puts the F1 pole on a harmonic and leaves part of F1's
  ringing in the flow's closed phase; NAQ errors of 15 to 30 % (for /u/ with sharp closures
  far more: the ringing's dips are taken for the flow's minimum) and, at 300 Hz, lost cycles.
  Closed-phase analysis (the tract estimated only between closure and opening) is the
  known remedy and is not done.
- /i/ at 8 kHz: all five of its formants lie below 4 kHz and take all ten poles of the
  order 8000 / 1000 + 2, none is left for the source's tilt; with sharp closures (Rd 0.5)
  the flow loses its hump and cycles are lost. The order can be raised through the
  options (`vocalTractOrder`), which helps little here.
- With noise, close vowels lose cycles in the excitation finder (found 30 to 95 %): the
  inverse filter whitens the noise, and the flow's derivative carries it. That part belongs
  to the excitation finder's robustness in noise, not to the inverse filter.
- The measurement of a true flow has its own error (*flow NAQ*), largest at 8 kHz and at
  high F0 (see the table above); it adds to the inverse filter's."""


def speech_section(grid, check, failures):
    """The section on inverse filtering: synthetic vowels, their flow found by IAIF and
    measured, against the truth."""
    conditions = read_tsv(os.path.join(grid, "conditions.tsv"))
    results = []
    for c in conditions:
        r = evaluate(grid, c["name"], ".iaif.tsv")
        f = evaluate(grid, c["name"], ".flow.tsv")
        results.append((c, r, f))
    med = lambda v: statistics.median(v) if v else float("nan")
    fig = lambda v: "%.3g / %.3g" % (statistics.median(v), percentile(v, 0.95)) if v else "-"
    share = lambda r: r["found"] / r["eligible"] if r["eligible"] else float("nan")
    lines = [
        SPEECH_HEADING,
        "",
        "Most voices come as a microphone recording of a sustained vowel, not as a flow. "
        "Here synthetic vowels are turned into a flow by inverse filtering (IAIF, "
        "`inverse/iaif.h`, default options) and every cycle of the flow measured with the "
        "same excitation finder and cycle measurement as `orvikbatch` (`measure_speech`, "
        "made by `scripts/accuracy`), then compared with the synthesis, cycle by cycle.",
        "",
        "- Vowels (`make_vowelgrid`, `examples/vowel.h`): the LF-model flow of the table "
        "above through an all-pole vocal tract and the lips' radiation (a first difference). "
        "The tract has the five formants of a man's /a/ (730, 1090, 2440, 3300, 3650 Hz), "
        "/i/ (270, 2290, 3010, 3350, 3650 Hz) or /u/ (300, 870, 2240, 3300, 3650 Hz) and a "
        "formant every 1000 Hz above the fifth, all below 0.46 of the rate. 1 s each, speech "
        "peak at half the full scale, 16-bit WAV.",
        "- Noise: *off* a steady voice; *js* jitter (1 % rms of the period) and shimmer (4 % "
        "rms of the peak flow); *-40*, *-30* the same plus white noise at the microphone, "
        "its rms that many dB below the speech's.",
        "- *found*, *extra*, *NAQ*, *AQ* as above (median / 95th percentile of the absolute "
        "relative error in %). *flow NAQ*: the median NAQ error when the true flow itself is "
        "measured (`orvikbatch` on the synthesis's flow), the measurement's own share of the "
        "error.",
        "- NAQ and AQ are ratios of the flow's peak-to-peak value to its MDR, so they hold "
        "whatever the flow's unknown gain. The inverse-filtered flow is uncalibrated "
        "(arbitrary units): its ptp and MDR are not comparable with the true ones and are "
        "not tabled.",
        "",
    ]
    # The headline: per vowel, rate and F0, over the Rd values; clean (off, js) and noisy.
    groups = {}
    for c, r, f in results:
        noisy = c["noise"] not in ("off", "js")
        key = (c["vowel"], float(c["rate"]), float(c["F0"]), noisy)
        g = groups.setdefault(key, {"eligible": 0, "found": 0, "naq": []})
        g["eligible"] += r["eligible"]
        g["found"] += r["found"]
        g["naq"] += r["naq"]
    vowels = sorted({k[0] for k in groups})
    rates = sorted({k[1] for k in groups})
    f0s = sorted({k[2] for k in groups})
    for noisy in (False, True):
        lines += ["Found cycles / median NAQ error over the Rd values, %s:" % (
            "with noise at -40 and -30 dB" if noisy else "without noise (steady voices, and with "
            "jitter and shimmer)"), ""]
        lines.append("| vowel | F0 | " + " | ".join("%g Hz" % r for r in rates) + " |")
        lines.append("|---|---|" + "---|" * len(rates))
        for v in vowels:
            for f0 in f0s:
                cells = []
                for rate in rates:
                    g = groups.get((v, rate, f0, noisy))
                    if not g or not g["eligible"]:
                        cells.append("-")
                        continue
                    cells.append("%.1f %% / %.3g %%" % (100 * g["found"] / g["eligible"], med(g["naq"])))
                lines.append("| /%s/ | %g | %s |" % (v, f0, " | ".join(cells)))
        lines.append("")
    # How the goals are met: >= 98 % found, median NAQ error <= 5 % up to 150 Hz and
    # <= 10 % up to 250 Hz.
    goal_lines = []
    for noisy in (False, True):
        for top, bound in ((150, 5), (250, 10)):
            keys = [k for k in groups if k[3] == noisy and k[2] <= top]
            met = [k for k in keys if groups[k]["eligible"]
                   and groups[k]["found"] >= 0.98 * groups[k]["eligible"]
                   and med(groups[k]["naq"]) <= bound]
            goal_lines.append("- %s, F0 up to %d Hz: %d of %d vowel/rate/F0 groups have >= 98 %% "
                              "of the cycles found and a median NAQ error <= %d %%." % (
                                  "With noise" if noisy else "Without noise", top, len(met),
                                  len(keys), bound))
    lines += ["Against the goals (per vowel, rate and F0, over Rd):", ""] + goal_lines + [""]
    # By voice quality: where the error comes from.
    byrd = {}
    for c, r, f in results:
        if c["noise"] not in ("off", "js"):
            continue
        band = "F0 <= 150 Hz" if float(c["F0"]) <= 150 else "F0 200 to 300 Hz"
        g = byrd.setdefault((c["vowel"], float(c["Rd"]), band),
                            {"eligible": 0, "found": 0, "naq": [], "signed": [], "flow": []})
        g["eligible"] += r["eligible"]
        g["found"] += r["found"]
        g["naq"] += r["naq"]
        g["signed"] += r["naq_signed"]
        g["flow"] += f["naq"]
    lines += ["By vowel and Rd, without noise, over the rates: found / median NAQ error / median "
              "signed NAQ error (negative: NAQ reads low) / the true flow's own median NAQ error:",
              "", "| vowel | Rd | F0 <= 150 Hz | F0 200 to 300 Hz |", "|---|---|---|---|"]
    for v in vowels:
        for rd in sorted({k[1] for k in byrd}):
            cells = []
            for band in ("F0 <= 150 Hz", "F0 200 to 300 Hz"):
                g = byrd.get((v, rd, band))
                cells.append("-" if not g or not g["eligible"] else "%.1f %% / %.3g %% / %+.3g %% / %.3g %%" % (
                    100 * g["found"] / g["eligible"], med(g["naq"]), med(g["signed"]), med(g["flow"])))
            lines.append("| /%s/ | %g | %s |" % (v, rd, " | ".join(cells)))
    lines += ["", SHORTFALL, ""]
    lines += [
        "| vowel | Rd | F0 | rate | noise | found | extra | NAQ [%] | AQ [%] | flow NAQ [%] |",
        "|---|---|---|---|---|---|---|---|---|---|",
    ]
    for c, r, f in results:
        lines.append("| /%s/ | %s | %s | %s | %s | %.1f %% | %d | %s | %s | %.3g |" % (
            c["vowel"], c["Rd"], c["F0"], c["rate"], c["noise"], 100 * share(r), r["extra"],
            fig(r["naq"]), fig(r["aq"]), med(f["naq"])))
        if check:
            # Bounds that catch a regression, above what the section describes.
            clean = c["noise"] in ("off", "js")
            if clean and float(c["F0"]) <= 150 and share(r) < 0.95:
                failures.append("%s: %.1f %% of the cycles found from speech" % (c["name"], 100 * share(r)))
            if clean and float(c["F0"]) <= 150 and r["naq"] and med(r["naq"]) > 25:
                failures.append("%s: NAQ from speech off by %.1f %%" % (c["name"], med(r["naq"])))
    total_e = sum(r["eligible"] for _, r, _ in results)
    total_f = sum(r["found"] for _, r, _ in results)
    lines += ["", "Over all %d vowels: %d of %d true cycles found (%.2f %%), %d extra rows." % (
        len(results), total_f, total_e, 100 * total_f / max(1, total_e),
        sum(r["extra"] for _, r, _ in results)), ""]
    return lines


def main():
    if sys.argv[1] == "--speech-only":
        speech, output = sys.argv[2], sys.argv[3]
        check = "--check" in sys.argv[4:]
        failures = []
        kept = []
        if os.path.exists(output):
            with open(output) as f:
                kept = f.read().split("\n" + SPEECH_HEADING + "\n")[0].rstrip("\n").split("\n")
        lines = kept + [""] + speech_section(speech, check, failures)
        with open(output, "w") as f:
            f.write("\n".join(lines))
        if failures:
            print("\n".join(failures), file=sys.stderr)
            return 1
        return 0
    grid, output = sys.argv[1], sys.argv[2]
    check = "--check" in sys.argv[3:]
    real = sys.argv[sys.argv.index("--real") + 1] if "--real" in sys.argv[3:] else None
    speech = sys.argv[sys.argv.index("--speech") + 1] if "--speech" in sys.argv[3:] else None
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
        "- Noise: the MDR is read from the unsmoothed derivative, as a hand-dragged mark reads "
        "it, so noise adds to the MDR peak's depth (and can move it by a few samples) in "
        "proportion to the sample rate: AQ and NAQ read low, the more so the higher the rate "
        "(the NAQ columns of both tables). The excitations themselves are found on a derivative "
        "smoothed over an eighth of the period, so finding holds far below the level where the "
        "MDR does. For AQ and NAQ of a noisy flow, measure at 8 to 16 kHz.",
        "- H1/H2 is taken from one period plus one sample, rectangular-windowed from the MDR "
        "peak: the bins do not fall exactly on the harmonics.",
        "",
        "Sample formats: 8, 16, 24 and 32-bit integer, 32 and 64-bit float, A-law and mu-law, "
        "in WAV, AIFF and FLAC, give the rows of their 16-bit copy to the printed digit (the "
        "tests `EverySampleFormatGivesTheRowsOfItsSixteenBitCopy` and "
        "`EveryFormatReadsAtTheScaleOfA16BitFile`); a float file beyond +-1 is scaled per "
        "channel and its header's view says so.",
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
    if real:
        lines += real_section(real, check, failures)
    if speech:
        lines += speech_section(speech, check, failures)
    with open(output, "w") as f:
        f.write("\n".join(lines))
    if failures:
        print("\n".join(failures), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
