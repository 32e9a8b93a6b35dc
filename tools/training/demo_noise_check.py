#!/usr/bin/python3
"""How far models bring down fresh realisations of the demo clip's noise (the recipe of
scripts/make-noisy-clip.sh: band-passed pink noise and a brown rumble under slow tremolos, and a
mains hum), noise alone, through the built CPU runtime. The demo clip is one draw of that recipe:
its own stretch must not pick a model, so this reports the median and the minimum over draws.
Each draw after the first starts at its own point of the tremolos' cycles, as the clip's later
channels do (they take later stretches of one noise bed): a network has kept the stereo test
clip's second channel whole and taken its first down 29 dB.

  /usr/bin/python3 tools/training/demo_noise_check.py build/runtime/cpu/libNVAudioEffects.so \
      resources/models/denoiser_48k.wpkg candidate.wpkg --draws 12
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.io import wavfile

import runtime_check

RATE_HZ = 48000
SECONDS = 2.0
# Draws start anywhere within the slower tremolo's period (0.17 Hz).
CYCLE_SECONDS = 1 / 0.17
# From 0.5 s in, after the blank state's first frames, as the end-to-end tests measure
# (--from-seconds 0.25: as the LV2 plugin's tests do, which see how fast the noise goes).
SKIP_SECONDS = 0.5
# The recipe's generators and levels, as in scripts/make-noisy-clip.sh (sox without -R: each
# call draws new noise).
RECIPE = (
    ("synth", "pinknoise", "sinc", "150-5000", "tremolo", "0.3", "40", "gain", "-24"),
    ("synth", "brownnoise", "lowpass", "250", "tremolo", "0.17", "30", "gain", "-20"),
)


def draw(folder, index):
    """One realisation of the recipe's noise with its hum, as float32 samples; draw 0 starts
    where the clip's first channel does, the others at a point of the tremolos' cycles seeded
    by the index."""
    offset = 0 if index == 0 else int(np.random.default_rng(index).uniform(0, CYCLE_SECONDS)
                                      * RATE_HZ)
    samples = int(SECONDS * RATE_HZ)
    parts = []
    for k, (synth, kind, *effects) in enumerate(RECIPE):
        path = os.path.join(folder, f"{index}-{k}.wav")
        subprocess.run(["sox", "-n", "-r", str(RATE_HZ), "-e", "floating-point", "-b", "32",
                        "-c", "1", path, synth, f"{offset + samples}s", kind,
                        *effects], check=True)
        parts.append(wavfile.read(path)[1].astype(np.float64)[offset:offset + samples])
    t = np.arange(samples) / RATE_HZ
    hum = (np.sin(2 * np.pi * 50 * t) + np.sin(2 * np.pi * 150 * t)) * 10 ** (-42 / 20)
    # The clip's script mixes its two noises at half their level each (sox -m), then adds the
    # hum, and writes 16-bit samples.
    return (np.round(((parts[0] + parts[1]) / 2 + hum) * 32767) / 32767).astype(np.float32)


def drop_db(lib, model, noise, skip_seconds=SKIP_SECONDS):
    y, latency = runtime_check.run_runtime(lib, model, noise)
    start, end = int(skip_seconds * RATE_HZ), len(y) - latency
    before = np.mean(noise[start:end].astype(np.float64) ** 2)
    after = np.mean(y[start + latency:end + latency].astype(np.float64) ** 2)
    return 10 * np.log10(before / max(after, 1e-30))


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("runtime")
    ap.add_argument("models", nargs="+")
    ap.add_argument("--draws", type=int, default=12)
    ap.add_argument("--from-seconds", type=float, default=SKIP_SECONDS,
                    help="where the measured stretch starts (default %(default)s)")
    args = ap.parse_args()
    lib = runtime_check.load_runtime(args.runtime)
    with tempfile.TemporaryDirectory() as folder:
        noises = [draw(folder, i) for i in range(args.draws)]
    for model in args.models:
        drops = np.array([drop_db(lib, model, n, args.from_seconds) for n in noises])
        print(f"{model}: demo noise down, {args.draws} draws: median {np.median(drops):.1f} dB, "
              f"minimum {drops.min():.1f} dB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
