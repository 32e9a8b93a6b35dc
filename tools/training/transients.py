"""Impulsive noise for training, drawn from wide ranges rather than from a model of a keyboard:
short sounds of any spectrum, attack, decay and ringing, at any pace. The network learnt
keystrokes.py's keyboards and not typing (a new keyboard came down 2 dB where training's came
down 10); sounds that share nothing but being short and sudden teach what a click is.

Each sound is noise under a random smooth spectrum (a curve through 4 to 8 points, +-20 dB),
plus 0 to 10 decaying partials at independent log-uniform frequencies, under an envelope that
rises in 0 to 3 ms (exponentially) and decays in 1 to 80 ms. Levels vary by +-10 dB; the
pace is one of keystrokes.py's rhythms; the floor is white, pink or
brown, 30 to 100 dB under the peak. Like keystrokes.py, none of this may take up the evaluation's
typing recipes (tools/evaluation/typing_test.py) or typing_transfer.py's.
"""
import numpy as np
from scipy.fft import next_fast_len

import keystrokes

RATE_HZ = 48000


def _spectral_curve(rng, freqs):
    points = int(rng.integers(4, 9))
    at = np.sort(rng.uniform(np.log(50.0), np.log(RATE_HZ / 2), points))
    gain_db = rng.uniform(-20.0, 20.0, points)
    return 10 ** (np.interp(np.log(np.maximum(freqs, 50.0)), at, gain_db) / 20)


def sound(rng):
    """One short sound, peak 1."""
    decay = np.exp(rng.uniform(np.log(0.001), np.log(0.08)))
    n = int(min(0.4, 6 * decay) * RATE_HZ) + 16
    t = np.arange(n) / RATE_HZ
    attack = rng.uniform(0.0, 0.003)
    envelope = np.exp(-t / decay) * (1 - np.exp(-t / attack) if attack > 1e-5 else 1.0)
    size = next_fast_len(n, real=True)
    freqs = np.fft.rfftfreq(size, 1.0 / RATE_HZ)
    white = np.fft.rfft(rng.standard_normal(size))
    x = np.fft.irfft(white * _spectral_curve(rng, freqs), size)[:n]
    x *= rng.uniform(0.0, 1.0) / (np.sqrt(np.mean(x ** 2)) + 1e-12)
    for _ in range(int(rng.integers(0, 11))):
        f = np.exp(rng.uniform(np.log(150.0), np.log(16000.0)))
        partial_decay = decay * np.exp(rng.uniform(np.log(0.3), np.log(2.0)))
        x += rng.uniform(0.1, 1.5) * np.exp(-t / partial_decay) * np.sin(
            2 * np.pi * f * t + rng.uniform(0, 2 * np.pi))
    x *= envelope
    return x / (np.max(np.abs(x)) + 1e-12)


def transient_noise(rng, n):
    """n samples of short sounds, 1 to 6 kinds of them, at one of keystrokes.py's rhythms."""
    kinds = [sound(rng) for _ in range(int(rng.integers(1, 7)))]
    x = np.zeros(n + RATE_HZ)
    for t in keystrokes.onsets(rng, n):
        # A kind recurs (the same key) or a new sound comes (anything else that clicks).
        s = kinds[rng.integers(len(kinds))] if rng.random() < 0.7 else sound(rng)
        x[t:t + len(s)] += s * 10 ** (rng.uniform(-10, 10) / 20)
    x = x[:n]
    x /= np.max(np.abs(x)) + 1e-12
    colour = rng.integers(3)  # white, pink or brown
    return (x + keystrokes.coloured_floor(rng, n, colour / 2, (30.0, 100.0))).astype(np.float32)
