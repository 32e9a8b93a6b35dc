"""Keyboard typing for the test set only, from recipes that training never uses.

Training's keystrokes (tools/training/keystrokes.py) are one or two contacts of noise bursts,
impulses, doublets or scrapes through resonances at independent random frequencies, timed by
Poisson, gamma-burst, steady or sparse rhythms. These differ from all of that on purpose:

- every keystroke has three contacts: a faint touch, the bottom-out 8 to 40 ms later, and the
  release 60 to 180 ms after that;
- each contact is a smooth raised-cosine pulse (0.1 to 0.6 ms) ringing modes at a free bar's
  ratios (1, 2.756, 5.404, 8.933), the bottom-out also a low case thump (90 to 250 Hz);
- the rhythm types words: keys of one hand come slower than alternating hands, words end in a
  space bar (a lower key with a rattle), sentences in pauses of 0.6 to 2.5 s, and now and then a
  key auto-repeats (backspace held, 20 to 33 a second).

Three keyboards (mechanical, laptop, membrane) set the modes' range, decay and thump.
"""
import numpy as np

RATE_HZ = 48000
BAR_RATIOS = (1.0, 2.756, 5.404, 8.933)
KEYBOARDS = {
    # fundamental range (Hz), mode decay range (s), thump level, high-mode roll-off per mode
    "mechanical": ((900.0, 2400.0), (0.006, 0.025), 0.12, 0.7),
    "laptop": ((1200.0, 3200.0), (0.002, 0.008), 0.25, 0.5),
    "membrane": ((600.0, 1500.0), (0.002, 0.006), 0.45, 0.35),
}


def _pulse(rng):
    length = max(4, int(rng.uniform(0.0001, 0.0006) * RATE_HZ))
    return np.sin(np.pi * (np.arange(length) + 0.5) / length) ** 2


def _contact(rng, f0, decay, thump, rolloff, thump_hz=None):
    length = int(5 * max(decay, 0.025) * RATE_HZ)
    t = np.arange(length) / RATE_HZ
    ring = np.zeros(length)
    for k, ratio in enumerate(BAR_RATIOS):
        f = f0 * ratio
        if f >= RATE_HZ * 0.45:
            break
        ring += rolloff ** k * np.exp(-t * (1 + k) / decay) * np.sin(
            2 * np.pi * f * t + rng.uniform(0, 2 * np.pi))
    if thump_hz:
        ring += thump * np.exp(-t / rng.uniform(0.005, 0.015)) * np.sin(2 * np.pi * thump_hz * t)
    y = np.convolve(_pulse(rng), ring)
    return y / (np.max(np.abs(y)) + 1e-12)


def _keystroke(rng, board, key_f0, level, space=False):
    """(offset in samples, signal) of the three contacts of one key."""
    (_, _), (dlo, dhi), thump, rolloff = KEYBOARDS[board]
    decay = rng.uniform(dlo, dhi)
    f0 = key_f0 * (0.6 if space else 1.0) * rng.uniform(0.98, 1.02)
    thump_hz = rng.uniform(90.0, 250.0)
    touch = 10 ** (rng.uniform(-18, -10) / 20) * _contact(rng, f0 * 1.3, decay / 2, 0.0,
                                                          rolloff)
    bottom = _contact(rng, f0, decay, thump * (1.5 if space else 1.0), rolloff, thump_hz)
    if space:  # a stabiliser's rattle: a second, weaker bottom-out just after
        rattle = int(rng.uniform(0.003, 0.006) * RATE_HZ)
        second = 0.5 * _contact(rng, f0 * 1.1, decay, thump, rolloff, thump_hz)
        both = np.zeros(max(len(bottom), rattle + len(second)))
        both[:len(bottom)] += bottom
        both[rattle:rattle + len(second)] += second
        bottom = both
    release = 10 ** (rng.uniform(-10, -4) / 20) * _contact(rng, f0 * rng.uniform(1.05, 1.15),
                                                           decay, thump / 3, rolloff, thump_hz)
    t_bottom = int(rng.uniform(0.008, 0.04) * RATE_HZ)
    t_release = t_bottom + int(rng.uniform(0.06, 0.18) * RATE_HZ)
    return [(0, level * touch), (t_bottom, level * bottom), (t_release, level * release)]


def _add(x, t, events):
    for off, y in events:
        start = t + off
        if start < len(x):
            end = min(len(x), start + len(y))
            x[start:end] += y[:end - start]


def typing_noise(rng, n):
    """n samples of someone typing words on one of the three keyboards."""
    board = list(KEYBOARDS)[rng.integers(len(KEYBOARDS))]
    (flo, fhi), _, _, _ = KEYBOARDS[board]
    # Each hand has its own few key sounds (rows and positions differ).
    hands = [np.exp(rng.uniform(np.log(flo), np.log(fhi), 6)) for _ in range(2)]
    same_hand, other_hand = rng.uniform(0.14, 0.24), rng.uniform(0.08, 0.14)
    x = np.zeros(n + RATE_HZ)
    t = int(rng.uniform(0.0, 0.4) * RATE_HZ)
    hand = 0
    while t < n:
        words = int(rng.integers(3, 12))
        for _ in range(words):
            for _ in range(int(rng.integers(2, 10))):
                new_hand = int(rng.integers(2))
                gap = same_hand if new_hand == hand else other_hand
                hand = new_hand
                level = 10 ** (rng.uniform(-5, 2) / 20)
                _add(x, t, _keystroke(rng, board, hands[hand][rng.integers(6)], level))
                t += int(gap * rng.lognormal(0.0, 0.3) * RATE_HZ)
            if rng.random() < 0.1:  # a held backspace
                rate = rng.uniform(20.0, 33.0)
                key = hands[1][0]
                for _ in range(int(rng.integers(4, 15))):
                    _add(x, t, _keystroke(rng, board, key, 0.7))
                    t += int(RATE_HZ / rate)
            _add(x, t, _keystroke(rng, board, hands[0][0], 1.3, space=True))
            t += int(rng.uniform(0.1, 0.3) * RATE_HZ)
            if t >= n:
                break
        t += int(rng.uniform(0.6, 2.5) * RATE_HZ)
    x = x[:n]
    return (x / (np.max(np.abs(x)) + 1e-12)).astype(np.float32)
