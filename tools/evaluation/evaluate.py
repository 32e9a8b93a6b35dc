#!/usr/bin/python3
"""Compares denoiser models through the real plugin in our command-line host.

Makes a seeded test set from the held-out parts of the training sources, writes each mixture
and its clean speech as 32-bit float WAV at 48 kHz and 44.1 kHz, runs every noisy file through
`hushwell-host process` once per model (the model chosen through NVAFX_SDK_DIR), and prints
SI-SDR improvement, segmental SNR and speech level change per noise type and SNR, with the
acceptance checks of each model against the baseline and the targets of each against the
reference (the model it would replace) with the speech's level at low SNRs.

  nice -n 19 /usr/bin/python3 tools/evaluation/evaluate.py --build build
  nice -n 19 /usr/bin/python3 tools/evaluation/evaluate.py --build build \\
      speexdsp=build/runtime/cpu/models/denoiser_48k_speexdsp.wpkg new=out.wpkg --out out/eval-new

Exit code 0 whatever the checks say, 1 when anything fails to run.
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np
from scipy.io import wavfile

import metrics
import report
import test_set

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
LATE_START_SECONDS = 0.5


class RunError(Exception):
    pass


def parse_args():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("models", nargs="*", metavar="NAME=MODEL.wpkg",
                    help="models to compare (default: the build's speexdsp and neural models)")
    ap.add_argument("--build", default=os.path.join(REPO, "build"),
                    help="build folder the defaults below come from (default: %(default)s)")
    ap.add_argument("--host", help="hushwell-host (default: BUILD/tools/hushwell-host)")
    ap.add_argument("--bundle", help="the plugin (default: BUILD/orvane-quellox.vst3)")
    ap.add_argument("--runtime",
                    help="CPU runtime (default: BUILD/runtime/cpu/libNVAudioEffects.so)")
    ap.add_argument("--baseline", default="speexdsp",
                    help="model the others are checked against (default: %(default)s)")
    ap.add_argument("--reference", default="neural",
                    help="model the others must improve on by the second model's targets "
                    "(default: %(default)s)")
    ap.add_argument("--corpus", default="/var/cache/hushwell-training/corpus_v2.npz")
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--items", type=int, default=8, help="items per noise type and SNR")
    ap.add_argument("--seconds", type=float, default=6.0, help="length of each item")
    ap.add_argument("--jobs", type=int, choices=(1, 2), default=2, help="host runs at a time")
    ap.add_argument("--out", default=os.path.join(REPO, "out", "evaluation"),
                    help="folder for the audio, grid.csv, items.csv and results.md")
    args = ap.parse_args()
    b = args.build
    args.host = args.host or os.path.join(b, "tools", "hushwell-host")
    args.bundle = args.bundle or os.path.join(b, "orvane-quellox.vst3")
    args.runtime = args.runtime or os.path.join(b, "runtime", "cpu", "libNVAudioEffects.so")
    pairs = args.models or [
        "speexdsp=" + os.path.join(b, "runtime", "cpu", "models", "denoiser_48k_speexdsp.wpkg"),
        "neural=" + os.path.join(b, "runtime", "cpu", "models", "denoiser_48k.wpkg")]
    args.models = {}
    for pair in pairs:
        name, sep, path = pair.partition("=")
        if not sep or not name or not path:
            ap.error(f"{pair!r} is not NAME=MODEL.wpkg")
        if name in args.models or name == report.UNPROCESSED:
            ap.error(f"model name {name!r} used twice or reserved")
        args.models[name] = os.path.abspath(path)
    for what, path in [("host", args.host), ("bundle", args.bundle), ("runtime", args.runtime),
                       ("corpus", args.corpus)] + list(args.models.items()):
        if not os.path.exists(path):
            ap.error(f"{what}: {path} does not exist")
    return args


def read_wav(path, rate_hz, samples):
    with warnings.catch_warnings():
        # libsndfile adds a PEAK chunk, which scipy does not read and need not.
        warnings.simplefilter("ignore", wavfile.WavFileWarning)
        got_rate, x = wavfile.read(path)
    if got_rate != rate_hz or x.dtype != np.float32 or x.ndim != 1 or len(x) != samples:
        raise RunError(f"{path}: {got_rate} Hz, {x.dtype}, shape {x.shape}; expected {rate_hz} "
                       f"Hz, float32, {samples} samples")
    if not np.all(np.isfinite(x)):
        raise RunError(f"{path}: samples that are not finite")
    return x


def figures(est, noisy, clean, rate_hz):
    late = int(LATE_START_SECONDS * rate_hz)
    return {
        "si_sdr": metrics.si_sdr_db(est, clean),
        "si_sdr_i": metrics.si_sdr_db(est, clean) - metrics.si_sdr_db(noisy, clean),
        "si_sdr_i_after_0_5s": metrics.si_sdr_db(est[late:], clean[late:])
        - metrics.si_sdr_db(noisy[late:], clean[late:]),
        "seg_snr": metrics.segmental_snr_db(est, clean, rate_hz),
        "level_change": metrics.level_change_db(est, clean),
    }


def sdk_folder(parent, name, runtime, model):
    """A folder laid out as NVAFX_SDK_DIR expects, holding the runtime and this model."""
    sdk = os.path.join(parent, name)
    os.makedirs(os.path.join(sdk, "models"))
    shutil.copy(runtime, os.path.join(sdk, "libNVAudioEffects.so"))
    shutil.copy(model, os.path.join(sdk, "models", "denoiser_48k.wpkg"))
    return sdk


def run_host(args, sdk, item, rate_hz, model, audio):
    noisy_path = os.path.join(audio, str(rate_hz), "noisy", item["name"] + ".wav")
    out_path = os.path.join(audio, str(rate_hz), model, item["name"] + ".wav")
    cmd = [args.host, "process", args.bundle, noisy_path, out_path]
    done = subprocess.run(cmd, env=dict(os.environ, NVAFX_SDK_DIR=sdk), capture_output=True,
                          text=True)
    if done.returncode != 0:
        raise RunError(f"NVAFX_SDK_DIR={sdk} {' '.join(cmd)} ended with {done.returncode}:\n"
                       f"{done.stdout}{done.stderr}")
    clean = read_wav(os.path.join(audio, str(rate_hz), "clean", item["name"] + ".wav"), rate_hz,
                     item["samples"][rate_hz])
    noisy = read_wav(noisy_path, rate_hz, item["samples"][rate_hz])
    est = read_wav(out_path, rate_hz, item["samples"][rate_hz])
    return dict(rate_hz=rate_hz, model=model, item=item["name"], noise=item["noise"],
                snr_db=item["snr_db"], **figures(est, noisy, clean, rate_hz))


def make_test_set(args, audio):
    corpus = test_set.load_corpus(args.corpus)
    items, rows = [], []
    for folder in ("noisy", "clean"):
        for rate in test_set.RATES_HZ:
            os.makedirs(os.path.join(audio, str(rate), folder), exist_ok=True)
    for it in test_set.items(corpus, args.seed, args.items, args.seconds):
        samples = {}
        for rate in test_set.RATES_HZ:
            noisy, clean = test_set.at_rate(it["noisy"], rate), test_set.at_rate(it["clean"], rate)
            for folder, x in (("noisy", noisy), ("clean", clean)):
                wavfile.write(os.path.join(audio, str(rate), folder, it["name"] + ".wav"), rate, x)
            samples[rate] = len(noisy)
            rows.append(dict(rate_hz=rate, model=report.UNPROCESSED, item=it["name"],
                             noise=it["noise"], snr_db=it["snr_db"],
                             **figures(noisy, noisy, clean, rate)))
        items.append({"name": it["name"], "noise": it["noise"], "snr_db": it["snr_db"],
                      "samples": samples})
    return items, rows, corpus.speakers, test_set.noise_types(corpus)


def run_models(args, items, audio):
    rows = []
    with tempfile.TemporaryDirectory(prefix="hushwell-eval-") as tmp:
        sdks = {m: sdk_folder(tmp, m, args.runtime, p) for m, p in args.models.items()}
        for m in args.models:
            for rate in test_set.RATES_HZ:
                os.makedirs(os.path.join(audio, str(rate), m), exist_ok=True)
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            futures = [pool.submit(run_host, args, sdks[m], it, rate, m, audio)
                       for rate in test_set.RATES_HZ for m in args.models for it in items]
            try:
                for f in concurrent.futures.as_completed(futures):
                    rows.append(f.result())
            except BaseException:
                pool.shutdown(cancel_futures=True)
                raise
    # A model that did not reach the plugin would leave two models' outputs the same.
    first = items[0]
    for rate in test_set.RATES_HZ:
        seen = {}
        for m in args.models:
            out = read_wav(os.path.join(audio, str(rate), m, first["name"] + ".wav"), rate,
                           first["samples"][rate]).tobytes()
            if out in seen:
                raise RunError(f"{m} and {seen[out]} gave the same output at {rate} Hz for "
                               f"{first['name']}: the same model twice, or one not switched?")
            seen[out] = m
    return rows


def main():
    args = parse_args()
    start = time.time()
    os.makedirs(args.out, exist_ok=True)
    audio = os.path.join(args.out, "audio")
    items, rows, speakers, noises = make_test_set(args, audio)
    made = time.time() - start
    rows += run_models(args, items, audio)
    models, rates = list(args.models), list(test_set.RATES_HZ)
    snrs = list(test_set.mixing.EVAL_SNRS_DB)
    rows.sort(key=lambda r: (rates.index(r["rate_hz"]), r["model"] != report.UNPROCESSED,
                             r["model"], r["item"]))

    intro = (f"Test set: {len(items)} items of {args.seconds:g} s (seed {args.seed}; "
             f"{args.items} per noise type and SNR), speech of the test speaker(s) "
             f"{', '.join(speakers)}, the test music piece, "
             f"babble of held-out files of other speakers, keyboard typing from the test's own "
             f"recipes (typing_test.py). Models: "
             + ", ".join(f"{m} = {p}" for m, p in args.models.items()) + ".")
    tables = "\n\n".join(report.summary_tables(rows, r, models, noises, snrs) for r in rates)
    checks = []
    if args.baseline in args.models:
        for m in models:
            if m != args.baseline:
                checks.append(f"{m} against {args.baseline}:")
                checks += ["  " + line for line in report.acceptance(rows, m, args.baseline,
                                                                       rates)]
    else:
        checks.append(f"no acceptance checks: the baseline {args.baseline!r} is not among "
                      "the models")
    for m in models:
        if m not in (args.reference, args.baseline) and args.reference in args.models:
            checks.append(f"{m} against the targets over {args.reference}:")
            checks += ["  " + line for line in report.targets(rows, m, args.reference, rates)]
        else:
            checks.append(f"{m}, the speech's level:")
            checks += ["  " + line for line in report.level_checks(rows, m, rates)]
    print(intro + "\n\n" + tables + "\n\nAcceptance checks:\n" + "\n".join(checks))

    cells = report.grid(rows, rates, models, noises, snrs)
    report.write_csv(os.path.join(args.out, "grid.csv"), cells)
    report.write_csv(os.path.join(args.out, "items.csv"), rows)
    with open(os.path.join(args.out, "results.md"), "w") as f:
        f.write("# Denoiser evaluation\n\n" + intro + "\n\n" + tables
                + "\n\n## Acceptance checks\n\n```\n" + "\n".join(checks) + "\n```\n\n"
                + "## Per noise type and SNR\n\n"
                + report.grid_markdown(cells, rates, models, noises, snrs) + "\n")
    print(f"\nWrote {args.out}/results.md, grid.csv, items.csv and the audio in {audio}. "
          f"Wall time {time.time() - start:.0f} s (test set {made:.0f} s, "
          f"{len(items) * len(models) * len(rates)} host runs).")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (RunError, OSError, ValueError) as e:
        print(f"evaluate.py: {e}", file=sys.stderr)
        sys.exit(1)
