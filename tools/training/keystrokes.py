"""Procedural keyboard typing and clicks for training: many excitations, resonances, rhythms and
levels, so that the network learns what a keystroke is rather than one click recipe.

The evaluation's typing (tools/evaluation/typing_test.py) is built from recipes kept out of
here: its keystrokes have three contacts (touch, bottom-out, release), a smooth pulse for
excitation, modes at a bar's ratios over a case thump, and a rhythm driven by words, sentences
and auto-repeat. Nothing in this file may take up any of those; see tools/training/README.md.
"""
import numpy as np
from scipy.fft import next_fast_len

RATE_HZ = 48000
# Excitations of one contact; none of them is a smooth (raised-cosine) pulse.
EXCITATIONS = ("burst", "impulse", "doublet", "scrape")
RHYTHMS = ("poisson", "gamma", "regular", "sparse")


def _excitation(rng, kind):
    if kind == "burst":  # noise with an exponential decay: a plastic tick
        length = int(rng.uniform(0.0003, 0.006) * RATE_HZ) + 2
        x = rng.standard_normal(length) * np.exp(-np.arange(length) / (length / 4))
    elif kind == "impulse":
        x = np.zeros(2)
        x[0] = 1.0
    elif kind == "doublet":  # two hits of opposite sign, as a latch and its stop
        gap = int(rng.uniform(0.0005, 0.003) * RATE_HZ) + 1
        x = np.zeros(gap + 1)
        x[0], x[gap] = 1.0, -rng.uniform(0.3, 1.0)
    else:  # differentiated noise over a longer stretch: a slide or rub before the contact
        length = int(rng.uniform(0.004, 0.02) * RATE_HZ)
        x = np.diff(rng.standard_normal(length + 1)) * np.hanning(length)
    return x


def key_class(rng):
    """One kind of key on one keyboard: its excitation and 1 to 4 resonances, each at its own
    frequency (drawn independently, log-uniform 250 Hz to 12 kHz) and decay (1 to 40 ms), and how
    much of the raw excitation passes unfiltered."""
    count = int(rng.integers(1, 5))
    return {
        "excitation": EXCITATIONS[rng.integers(len(EXCITATIONS))],
        "freqs": np.exp(rng.uniform(np.log(250.0), np.log(12000.0), count)),
        "decays": np.exp(rng.uniform(np.log(0.001), np.log(0.04), count)),
        "amps": rng.uniform(0.2, 1.0, count),
        "direct": rng.uniform(0.0, 1.0) if rng.random() < 0.5 else 0.0,
        "level": rng.uniform(0.25, 1.0),
    }


def kernel(rng, cls):
    """The resonances of a key class as one impulse response, peak 1; drawn twice per class, a
    little detuned, so that its keys do not all ring alike."""
    length = int(min(0.12, 5 * float(np.max(cls["decays"]))) * RATE_HZ) + 1
    t = np.arange(length) / RATE_HZ
    modes = np.zeros(length)
    for f, d, a in zip(cls["freqs"], cls["decays"], cls["amps"]):
        f *= rng.uniform(0.97, 1.03)
        modes += a * np.exp(-t / d) * np.sin(2 * np.pi * f * t + rng.uniform(0, 2 * np.pi))
    return modes / (np.max(np.abs(modes)) + 1e-12)


def onsets(rng, n):
    """Keystroke times in samples, from one of four rhythms: Poisson (1 to 15 a second), bursts
    of gamma-spaced keys with gaps between them, a steady rate with jitter, or sparse clicks."""
    kind = RHYTHMS[rng.integers(len(RHYTHMS))]
    times, t = [], rng.uniform(0.0, 0.3) * RATE_HZ
    if kind == "poisson":
        rate = rng.uniform(1.0, 15.0)
        while t < n:
            times.append(t)
            t += rng.exponential(1.0 / rate) * RATE_HZ
    elif kind == "gamma":
        shape, mean = rng.uniform(2.0, 6.0), rng.uniform(0.07, 0.25)
        while t < n:
            for _ in range(int(rng.integers(1, 10))):
                times.append(t)
                t += rng.gamma(shape, mean / shape) * RATE_HZ
            t += rng.uniform(0.2, 1.2) * RATE_HZ
    elif kind == "regular":
        period, jitter = 1.0 / rng.uniform(3.0, 12.0), rng.uniform(0.05, 0.3)
        while t < n:
            times.append(t)
            t += period * (1 + jitter * rng.standard_normal()) * RATE_HZ
    else:
        rate = rng.uniform(0.3, 2.0)
        while t < n:
            times.append(t)
            t += rng.exponential(1.0 / rate) * RATE_HZ
    return [int(x) for x in times if 0 <= x < n]


FLOOR_DB = (30.0, 55.0)


def coloured_floor(rng, n, exponent, floor_db):
    """n samples of noise whose amplitude falls as f^-exponent (0 white, 0.5 pink, 1 brown; flat
    below 20 Hz), its RMS a level drawn from floor_db (low, high) dB under 1."""
    f = np.maximum(np.fft.rfftfreq(n, 1.0 / RATE_HZ), 20.0)
    floor = np.fft.irfft((rng.standard_normal(len(f)) + 1j * rng.standard_normal(len(f)))
                         / f ** exponent, n)
    return floor * (10 ** (-rng.uniform(*floor_db) / 20) / (np.sqrt(np.mean(floor ** 2)) + 1e-12))


def typing_noise(rng, n, floor_db=FLOOR_DB):
    """n samples of typing or clicking on one keyboard: 1 to 5 key classes, each keystroke a
    press and, often, a quieter release 40 to 250 ms later; levels vary per key by +-4 dB; a
    faint pink floor beneath, floor_db (low, high) under the peak. Each class's excitations are
    laid on a track of their own and rung through its resonances at once (one product of spectra
    per track). With the floor always within 55 dB, the network learnt to take typing down only
    over that floor, and let clicks between silences through as a voice: a wider range (down to
    100 dB, below what the network sees) makes the floor no sign of typing."""
    classes = [key_class(rng) for _ in range(int(rng.integers(1, 6)))]
    release_probability = rng.uniform(0.0, 1.0)
    release_db = rng.uniform(-20.0, -4.0)
    tracks = np.zeros((len(classes), 2, n))
    direct = np.zeros(n)
    for t in onsets(rng, n):
        c = int(rng.integers(len(classes)))
        cls = classes[c]
        gain = cls["level"] * 10 ** (rng.uniform(-4, 4) / 20)
        events = [(t, gain)]
        if rng.random() < release_probability:
            events.append((t + int(rng.uniform(0.04, 0.25) * RATE_HZ),
                           gain * 10 ** ((release_db + rng.uniform(-3, 3)) / 20)))
        for start, g in events:
            if start >= n:
                continue
            exc = _excitation(rng, cls["excitation"])
            exc = g * exc / (np.sqrt(np.sum(exc ** 2)) + 1e-12)
            end = min(n, start + len(exc))
            tracks[c, rng.integers(2), start:end] += exc[:end - start]
            if cls["direct"]:
                direct[start:end] += cls["direct"] * exc[:end - start]
    size = next_fast_len(n + int(0.12 * RATE_HZ) + 1, real=True)
    spectrum = np.zeros(size // 2 + 1, complex)
    for c, cls in enumerate(classes):
        for v in range(2):
            if np.any(tracks[c, v]):
                spectrum += np.fft.rfft(tracks[c, v], size) * np.fft.rfft(kernel(rng, cls), size)
    x = np.fft.irfft(spectrum, size)[:n] + direct
    floor = coloured_floor(rng, n, 0.5, floor_db)
    peak = np.max(np.abs(x))
    return (x / (peak + 1e-12) * (0.5 if peak else 0.0) + floor * 0.5).astype(np.float32)
