"""The feature pipeline shared by training, export and the C++ runtime (runtime/cpu/neural_*).

20 ms square-root Hann window, 10 ms hop (480 samples at 48 kHz), 481 bins; band energies on
triangular bands spaced on the ERB scale, whose weights sum to one in every bin, so the same
matrix spreads band gains back over the bins.
"""
import numpy as np
import torch

RATE_HZ = 48000
HOP = 480
WINDOW = 960
BINS = WINDOW // 2 + 1
BANDS = 32
GAIN_FLOOR_DB = -30.0
# log10 band energy -> roughly zero mean, unit spread on typical input levels.
FEATURE_OFFSET = 3.0
FEATURE_SCALE = 1.0 / 3.0
FLATNESS_SCALE = 0.5
ENERGY_EPSILON = 1e-10


def band_centres():
    """Band centre bins: ERB-spaced, at least 2 bins apart, first 0, last BINS - 1."""
    erb = lambda f: 21.4 * np.log10(1 + 0.00437 * f)
    inv = lambda e: (10 ** (e / 21.4) - 1) / 0.00437
    hz = inv(np.linspace(0, erb(RATE_HZ / 2), BANDS))
    bins = np.round(hz / (RATE_HZ / WINDOW)).astype(int)
    out = [0]
    for i, b in enumerate(bins[1:], 1):
        # Even spacing where the ERB steps are narrower than the minimum.
        out.append(max(b, out[-1] + 2))
    out[-1] = BINS - 1
    assert all(b2 > b1 for b1, b2 in zip(out, out[1:])) and out[-1] == BINS - 1, out
    return np.array(out, dtype=np.int64)


def band_matrix():
    """BANDS x BINS triangular weights; each column sums to 1."""
    c = band_centres()
    w = np.zeros((BANDS, BINS), np.float32)
    for b in range(BANDS - 1):
        width = c[b + 1] - c[b]
        for k in range(c[b], c[b + 1]):
            frac = (k - c[b]) / width
            w[b, k] += 1 - frac
            w[b + 1, k] += frac
    w[BANDS - 1, BINS - 1] = 1.0
    return w


def window():
    n = np.arange(WINDOW)
    return np.sqrt(0.5 - 0.5 * np.cos(2 * np.pi * n / WINDOW)).astype(np.float32)


def stft(x):
    """x: (batch, samples) -> (batch, frames, BINS) complex; frame t covers
    samples [HOP t, HOP t + WINDOW)."""
    return torch.stft(x, WINDOW, HOP, WINDOW, torch.from_numpy(window()), center=False,
                      return_complex=True).transpose(1, 2)


def istft(spec, length):
    return torch.istft(spec.transpose(1, 2), WINDOW, HOP, WINDOW, torch.from_numpy(window()),
                       center=False, length=length)


def features(spec, bands, epsilon=ENERGY_EPSILON, flatness=False):
    """spec: (batch, frames, BINS) complex; bands: the band matrix as a tensor. Band energies far
    below epsilon all look alike. With flatness, each band's spectral flatness follows: the log
    of the geometric over the arithmetic mean of its bins' power, triangle-weighted; harmonics
    make it low, noise does not, so a voice can be told from a noise of its own spectrum within
    a frame."""
    power = spec.real ** 2 + spec.imag ** 2
    energy = (torch.log10(power @ bands.T + epsilon) + FEATURE_OFFSET) * FEATURE_SCALE
    if not flatness:
        return energy
    weights = bands / bands.sum(1, keepdim=True)
    flat = torch.log(power + epsilon) @ weights.T - torch.log(power @ weights.T + epsilon)
    return torch.cat([energy, FLATNESS_SCALE * flat], dim=-1)
