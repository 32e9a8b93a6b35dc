#!/usr/bin/python3
"""How far models bring down steady noise alone from a stream's start, through the built CPU
runtime: a rumble under a band of pink noise, each with its own slow tremolo, and sometimes a
mains hum, 4 s, seeded items at room levels. A network can take such a noise for a voice and
keep it for as long as it lasts; validation's mixtures, a voice in nearly every one, do not
show it. Prints the median, the least drop from 0.25 s in and the items under 15 dB.

  /usr/bin/python3 tools/training/steady_noise_check.py build/runtime/cpu/libNVAudioEffects.so \
      resources/models/denoiser_48k.wpkg candidate.wpkg
"""
import argparse
import sys

import numpy as np

import demo_noise_check
import runtime_check

RATE_HZ = 48000
SAMPLES = 4 * RATE_HZ
FROM_SECONDS = 0.25
WEAK_DB = 15.0


def shaped_noise(rng, slope, low_hz, high_hz):
    """Gaussian noise with power falling as f^-slope between low_hz and high_hz, unit RMS."""
    f = np.fft.rfftfreq(SAMPLES, 1 / RATE_HZ)
    gain = np.zeros_like(f)
    gain[1:] = f[1:] ** (-slope / 2)
    x = np.fft.irfft(np.fft.rfft(rng.standard_normal(SAMPLES)) * gain
                     * ((f >= low_hz) & (f <= high_hz)), SAMPLES)
    return x / np.sqrt(np.mean(x ** 2))


def tremolo(rng, t):
    return 1 + rng.uniform(0.1, 0.5) * np.sin(2 * np.pi * rng.uniform(0.1, 0.6) * t
                                             + rng.uniform(0, 2 * np.pi))


def item(rng):
    t = np.arange(SAMPLES) / RATE_HZ
    x = shaped_noise(rng, 2, 10, rng.uniform(100, 500)) * tremolo(rng, t)
    x += (shaped_noise(rng, 1, rng.uniform(80, 300), rng.uniform(2000, 8000)) * tremolo(rng, t)
          * 10 ** (rng.uniform(-10, 2) / 20))
    if rng.random() < 0.6:
        hz = rng.choice([50.0, 60.0])
        x += (10 ** (rng.uniform(-25, -15) / 20)
              * (np.sin(2 * np.pi * hz * t) + np.sin(2 * np.pi * 3 * hz * t)))
    x *= 10 ** (rng.uniform(-40, -22) / 20) / np.sqrt(np.mean(x ** 2))
    # As a 16-bit recording holds it.
    return (np.round(x * 32767) / 32767).astype(np.float32)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("runtime")
    ap.add_argument("models", nargs="+")
    ap.add_argument("--items", type=int, default=48)
    ap.add_argument("--seed", type=int, default=78)
    args = ap.parse_args()
    rng = np.random.default_rng(args.seed)
    noises = [item(rng) for _ in range(args.items)]
    lib = runtime_check.load_runtime(args.runtime)
    for model in args.models:
        drops = np.array([demo_noise_check.drop_db(lib, model, n, FROM_SECONDS) for n in noises])
        weak = np.nonzero(drops < WEAK_DB)[0].tolist()
        print(f"{model}: steady noise alone down, {args.items} items: median "
              f"{np.median(drops):.1f} dB, minimum {drops.min():.1f} dB, under {WEAK_DB:.0f} dB: "
              f"{weak}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
