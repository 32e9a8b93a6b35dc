"""Keyboard typing for validation only: a third family of recipes, so that checkpoints can be
chosen on how well typing they never trained on comes down, without the test set's typing.

It shares no recipe with training's keystrokes (keystrokes.py: one or two contacts of bursts,
impulses, doublets or scrapes through resonances at independent frequencies; Poisson, gamma,
steady or sparse rhythms; a pink floor) nor with the test set's (tools/evaluation/typing_test.py:
three contacts, a raised-cosine pulse, a free bar's modes over a case thump, a rhythm of words,
a space bar and auto-repeat). Here:

- a contact is a spring buckling: a downward chirp (8 to 2 kHz within 0.3 to 1.5 ms) that rings
  the modes of a square plate (ratios (m^2 + n^2) / 2), each mode's decay shorter the higher it
  is;
- the keyboard sits on a desk heard from a distance: the whole track goes through a short room
  response (a decaying, low-passed noise of 40 to 250 ms);
- the rhythm is chat: runs of 3 to 40 keys whose pace drifts (the typist speeds up and slows
  down), pauses of 0.3 to 6 s between them, and now and then a mouse's double click (two short
  bright clicks 70 to 160 ms apart).

Nothing here may be taken up by keystrokes.py or typing_test.py.
"""
import numpy as np
from scipy.signal import fftconvolve

RATE_HZ = 48000
PLATE_RATIOS = tuple(sorted({(m * m + n * n) / 2 for m in range(1, 4) for n in range(1, 4)}))


def _chirp(rng):
    length = max(8, int(rng.uniform(0.0003, 0.0015) * RATE_HZ))
    t = np.arange(length) / RATE_HZ
    f_start, f_end = rng.uniform(5000, 8000), rng.uniform(1500, 3000)
    phase = 2 * np.pi * (f_start * t + (f_end - f_start) * t ** 2 / (2 * t[-1]))
    return np.sin(phase) * np.exp(-t / (t[-1] / 3))


def _plate(rng, f0, decay):
    """The impulse response of a plate's modes from f0 up, peak 1."""
    length = int(4 * decay * RATE_HZ) + 1
    t = np.arange(length) / RATE_HZ
    ring = np.zeros(length)
    for ratio in PLATE_RATIOS:
        f = f0 * ratio * rng.uniform(0.99, 1.01)
        if f >= RATE_HZ * 0.45:
            break
        ring += rng.uniform(0.2, 1.0) / np.sqrt(ratio) * np.exp(-t * np.sqrt(ratio) / decay) \
            * np.sin(2 * np.pi * f * t + rng.uniform(0, 2 * np.pi))
    return ring / (np.max(np.abs(ring)) + 1e-12)


def _room(rng):
    length = int(rng.uniform(0.04, 0.25) * RATE_HZ)
    t = np.arange(length) / RATE_HZ
    tail = rng.standard_normal(length) * np.exp(-t * 6.9 / t[-1])
    smooth = int(rng.integers(1, 6))
    tail = np.convolve(tail, np.ones(smooth) / smooth, mode="same")
    tail[0] = rng.uniform(1.0, 4.0) * np.max(np.abs(tail))  # the direct sound
    return tail / np.sqrt(np.sum(tail ** 2))


def typing_noise(rng, n):
    """n samples of someone chatting on one keyboard, now and then clicking a mouse."""
    keys = [_plate(rng, f0, rng.uniform(0.003, 0.02))
            for f0 in np.exp(rng.uniform(np.log(400.0), np.log(2500.0), 5))]
    mouse = _plate(rng, rng.uniform(2500.0, 5000.0), rng.uniform(0.001, 0.004))
    x = np.zeros(n + RATE_HZ)
    t = int(rng.uniform(0.0, 0.5) * RATE_HZ)
    while t < n:
        if rng.random() < 0.15:  # a mouse's double click
            for _ in range(2):
                click = np.convolve(_chirp(rng), mouse) * rng.uniform(0.3, 0.8)
                x[t:t + len(click)] += click[:len(x) - t]
                t += int(rng.uniform(0.07, 0.16) * RATE_HZ)
        else:
            pace = rng.uniform(0.07, 0.25)
            for _ in range(int(rng.integers(3, 41))):
                if t >= n:
                    break
                key = np.convolve(_chirp(rng), keys[rng.integers(len(keys))])
                key *= 10 ** (rng.uniform(-8, 2) / 20)
                x[t:t + len(key)] += key[:len(x) - t]
                pace = float(np.clip(pace * rng.lognormal(0.0, 0.15), 0.05, 0.4))
                t += int(pace * rng.lognormal(0.0, 0.35) * RATE_HZ)
        t += int(rng.uniform(0.3, 6.0) * RATE_HZ)
    x = fftconvolve(x[:n], _room(rng))[:n]
    return (x / (np.max(np.abs(x)) + 1e-12)).astype(np.float32)
