"""The evaluation's mixtures, made only of material that never reaches training or validation:
the test speaker's speech, the test music piece, babble of voices the speaker is not (held-out
files of the training speakers), and keyboard typing from recipes of its own (typing_test)."""
import math
import os
import sys

import numpy as np
from scipy.signal import resample_poly

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "training"))
import mixing  # noqa: E402
import typing_test  # noqa: E402

RATES_HZ = (48000, 44100)
# Speech level as in the validation set.
LEVEL_DBFS = (-45, -15)


def load_corpus(path):
    corpus = mixing.Corpus(path, "test", music_split="test", babble_split="val")
    shared = set(corpus.speakers) & set(corpus.babble.speakers)
    if shared:
        raise ValueError(f"babble voices include the test speaker(s) {sorted(shared)}")
    return corpus


def noise_types(corpus):
    """The corpus's noise types, then typing (last, so that every other item keeps its seed)."""
    return list(corpus.noise_types) + [mixing.TYPING]


def items(corpus, seed, per_cell, seconds):
    """Every noise type at every SNR, per_cell items each. Item i of a cell comes from its own
    generator, so a larger per_cell keeps the smaller set's items."""
    n = int(round(seconds * mixing.RATE_HZ))
    for s, snr_db in enumerate(mixing.EVAL_SNRS_DB):
        for k, noise in enumerate(noise_types(corpus)):
            for i in range(per_cell):
                rng = np.random.default_rng((seed, k, s, i))
                noisy, clean, _, _, _ = mixing.make_item(rng, corpus, noise, float(snr_db), n=n,
                                                         train=False, level_dbfs=LEVEL_DBFS,
                                                         typing_noise=typing_test.typing_noise)
                yield {"name": f"{noise}_{snr_db:+d}dB_{i}", "noise": noise, "snr_db": snr_db,
                       "noisy": noisy, "clean": clean}


def at_rate(x, rate_hz):
    """The 48 kHz signal at rate_hz (147/160 for 44.1 kHz)."""
    if rate_hz == mixing.RATE_HZ:
        return x
    g = math.gcd(rate_hz, mixing.RATE_HZ)
    return resample_poly(x, rate_hz // g, mixing.RATE_HZ // g).astype(np.float32)
