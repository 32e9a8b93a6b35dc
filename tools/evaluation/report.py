"""Tables, grid files and acceptance checks from the per-item figures.

A row is one item through one model at one rate: rate_hz, model, item, noise, snr_db and the
figures of METRICS. The model "unprocessed" is the noisy input itself.
"""
import csv

import numpy as np

METRICS = (
    ("si_sdr", "SI-SDR"),
    ("si_sdr_i", "SI-SDR improvement"),
    ("si_sdr_i_after_0_5s", "SI-SDR improvement without the first 0.5 s"),
    ("seg_snr", "segmental SNR"),
    ("level_change", "speech level change"),
)
UNPROCESSED = "unprocessed"
# Acceptance of a candidate against the baseline.
MIN_MEAN_GAIN_DB = 2.5
MUST_BEAT_ON = ("babble", "clicks")
HIGH_SNR_DB = 20
MAX_RATE_DIFFERENCE_DB = 0.3
# Targets of a candidate against a reference model (the one shipped before it), in dB.
TARGET_MEAN_GAIN_DB = 2.0
TARGET_GAINS_DB = (("babble", 1.0), ("typing", 3.0))
TARGET_HIGH_SNR_GAIN_DB = 1.5
TARGET_RATE_DIFFERENCE_DB = 0.2
# The speech's own level may fall at most this far (dB) at these SNRs, on average over the cell.
MAX_LEVEL_DROP_DB = ((0, 1.0), (-5, 2.5))


def mean(rows, metric, **where):
    values = [r[metric] for r in rows if all(r[k] == v for k, v in where.items())]
    if not values:
        raise ValueError(f"no items for {where}")
    return float(np.mean(values))


def _table(header, lines):
    out = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    out += ["| " + " | ".join(cells) + " |" for cells in lines]
    return "\n".join(out)


def _f(value):
    return f"{value:.2f}"


def _snr(snr_db):
    return f"{snr_db:+d} dB" if snr_db else "0 dB"


def summary_tables(rows, rate_hz, models, noises, snrs):
    """SI-SDR improvement by noise and SNR, segmental SNR and level change by SNR, then SI-SDR
    improvement beside the speech level change in every cell (noise type x SNR)."""
    at = [r for r in rows if r["rate_hz"] == rate_hz]
    names = [UNPROCESSED] + list(models)
    header = [f"SI-SDRi (dB), {rate_hz} Hz", "mean", "mean without first 0.5 s"] + list(
        noises) + [_snr(s) for s in snrs]
    lines = [[m, _f(mean(at, "si_sdr_i", model=m)), _f(mean(at, "si_sdr_i_after_0_5s", model=m))]
             + [_f(mean(at, "si_sdr_i", model=m, noise=n)) for n in noises]
             + [_f(mean(at, "si_sdr_i", model=m, snr_db=s)) for s in snrs] for m in names]
    first = _table(header, lines)
    header = [f"{rate_hz} Hz", "segSNR mean"] + [f"segSNR {_snr(s)}" for s in snrs] + [
        "level mean"] + [f"level {_snr(s)}" for s in snrs]
    lines = [[m, _f(mean(at, "seg_snr", model=m))]
             + [_f(mean(at, "seg_snr", model=m, snr_db=s)) for s in snrs]
             + [_f(mean(at, "level_change", model=m))]
             + [_f(mean(at, "level_change", model=m, snr_db=s)) for s in snrs] for m in names]
    second = _table(header, lines)
    header = [f"SI-SDRi / level (dB), {rate_hz} Hz", "noise"] + [_snr(s) for s in snrs]
    lines = [[m, n] + [f"{_f(mean(at, 'si_sdr_i', model=m, noise=n, snr_db=s))} / "
                       f"{_f(mean(at, 'level_change', model=m, noise=n, snr_db=s))}"
                       for s in snrs] for m in names for n in noises]
    return first + "\n\n" + second + "\n\n" + _table(header, lines)


def grid(rows, rates, models, noises, snrs):
    """Mean of every metric per rate, model, noise type and SNR."""
    cells = []
    for rate in rates:
        for m in [UNPROCESSED] + list(models):
            for n in noises:
                for s in snrs:
                    picked = [r for r in rows if r["rate_hz"] == rate and r["model"] == m
                              and r["noise"] == n and r["snr_db"] == s]
                    for metric, _ in METRICS:
                        cells.append({"rate_hz": rate, "model": m, "noise": n, "snr_db": s,
                                      "metric": metric, "items": len(picked),
                                      "mean": float(np.mean([r[metric] for r in picked]))})
    return cells


def grid_markdown(cells, rates, models, noises, snrs):
    value = {(c["rate_hz"], c["model"], c["noise"], c["snr_db"], c["metric"]): c["mean"]
             for c in cells}
    parts = []
    for rate in rates:
        for metric, title in METRICS:
            lines = [[m, n] + [_f(value[(rate, m, n, s, metric)]) for s in snrs]
                     for m in [UNPROCESSED] + list(models) for n in noises]
            parts.append(f"### {title} (dB), {rate} Hz\n\n"
                         + _table(["model", "noise"] + [_snr(s) for s in snrs], lines))
    return "\n\n".join(parts)


def write_csv(path, dicts):
    with open(path, "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=list(dicts[0]))
        w.writeheader()
        w.writerows(dicts)


def acceptance(rows, candidate, baseline, rates):
    """Lines "PASS ..." or "FAIL ..." for a candidate model against the baseline."""
    lines = []

    def check(ok, text):
        lines.append(("PASS " if ok else "FAIL ") + text)

    for rate in rates:
        at = [r for r in rows if r["rate_hz"] == rate]
        c, b = mean(at, "si_sdr_i", model=candidate), mean(at, "si_sdr_i", model=baseline)
        check(c >= b + MIN_MEAN_GAIN_DB,
              f"{rate} Hz: mean SI-SDRi {c:.2f} dB, {c - b:+.2f} dB against {baseline}'s "
              f"{b:.2f} dB (needs at least +{MIN_MEAN_GAIN_DB} dB)")
        for noise in MUST_BEAT_ON:
            c = mean(at, "si_sdr_i", model=candidate, noise=noise)
            b = mean(at, "si_sdr_i", model=baseline, noise=noise)
            check(c > b, f"{rate} Hz: SI-SDRi on {noise} {c:.2f} dB against {baseline}'s "
                  f"{b:.2f} dB (needs more)")
        c = mean(at, "si_sdr_i", model=candidate, snr_db=HIGH_SNR_DB)
        check(c >= 0,
              f"{rate} Hz: SI-SDRi at {HIGH_SNR_DB:+d} dB SNR {c:.2f} dB (needs at least 0 dB)")
    reference = rates[0]
    for rate in rates[1:]:
        c = mean(rows, "si_sdr_i", model=candidate, rate_hz=rate)
        r = mean(rows, "si_sdr_i", model=candidate, rate_hz=reference)
        check(abs(c - r) <= MAX_RATE_DIFFERENCE_DB,
              f"mean SI-SDRi over all items (whole clips) at {rate} Hz {c:.2f} dB, "
              f"{c - r:+.2f} dB against the {reference} Hz figure {r:.2f} dB (needs at most "
              f"{MAX_RATE_DIFFERENCE_DB} dB either way)")
    return lines


def level_checks(rows, model, rates):
    """Lines "PASS ..." or "FAIL ...": the speech's level in the model's output at low SNRs."""
    lines = []
    for rate in rates:
        for snr_db, drop_db in MAX_LEVEL_DROP_DB:
            c = mean(rows, "level_change", model=model, rate_hz=rate, snr_db=snr_db)
            lines.append(("PASS " if c >= -drop_db else "FAIL ")
                         + f"{rate} Hz: speech level change at {_snr(snr_db)} SNR {c:.2f} dB "
                         f"(may fall at most {drop_db} dB)")
    return lines


def targets(rows, candidate, reference, rates):
    """Lines "PASS ..." or "FAIL ..." for a candidate against the model it would replace. A noise
    type the test set lacks is reported as missing, and fails."""
    lines = []

    def check(ok, text):
        lines.append(("PASS " if ok else "FAIL ") + text)

    for rate in rates:
        at = [r for r in rows if r["rate_hz"] == rate]
        c, b = mean(at, "si_sdr_i", model=candidate), mean(at, "si_sdr_i", model=reference)
        check(c >= b + TARGET_MEAN_GAIN_DB,
              f"{rate} Hz: mean SI-SDRi {c:.2f} dB, {c - b:+.2f} dB against {reference}'s "
              f"{b:.2f} dB (needs at least +{TARGET_MEAN_GAIN_DB} dB)")
        for noise, gain in TARGET_GAINS_DB:
            if not any(r["noise"] == noise for r in at):
                check(False, f"{rate} Hz: no {noise} items in the test set")
                continue
            c = mean(at, "si_sdr_i", model=candidate, noise=noise)
            b = mean(at, "si_sdr_i", model=reference, noise=noise)
            check(c >= b + gain, f"{rate} Hz: SI-SDRi on {noise} {c:.2f} dB, {c - b:+.2f} dB "
                  f"against {reference}'s {b:.2f} dB (needs at least +{gain} dB)")
        c = mean(at, "si_sdr_i", model=candidate, snr_db=HIGH_SNR_DB)
        b = mean(at, "si_sdr_i", model=reference, snr_db=HIGH_SNR_DB)
        check(c >= b + TARGET_HIGH_SNR_GAIN_DB,
              f"{rate} Hz: SI-SDRi at {HIGH_SNR_DB:+d} dB SNR {c:.2f} dB, {c - b:+.2f} dB against "
              f"{reference}'s {b:.2f} dB (needs at least +{TARGET_HIGH_SNR_GAIN_DB} dB)")
    reference_rate = rates[0]
    for rate in rates[1:]:
        c = mean(rows, "si_sdr_i", model=candidate, rate_hz=rate)
        r = mean(rows, "si_sdr_i", model=candidate, rate_hz=reference_rate)
        check(abs(c - r) <= TARGET_RATE_DIFFERENCE_DB,
              f"mean SI-SDRi at {rate} Hz {c:.2f} dB, {c - r:+.2f} dB against the "
              f"{reference_rate} Hz figure (needs at most {TARGET_RATE_DIFFERENCE_DB} dB either "
              "way)")
    return lines + level_checks(rows, candidate, rates)
