"""The denoiser network: band features in, band gains out, a gain floor below; optionally a
short complex filter per low bin over the last few frames (a deep filter)."""
import torch
from torch import nn

import features as F


class Denoiser(nn.Module):
    def __init__(self, hidden=128, energy_epsilon=F.ENERGY_EPSILON, band_flatness=False,
                 deep_filter_bins=0, deep_filter_order=0):
        super().__init__()
        self.hidden = hidden
        self.energy_epsilon = energy_epsilon
        self.band_flatness = band_flatness
        self.input = nn.Linear(2 * F.BANDS if band_flatness else F.BANDS, hidden)
        self.gru1 = nn.GRU(hidden, hidden, batch_first=True)
        self.gru2 = nn.GRU(hidden, hidden, batch_first=True)
        self.output = nn.Linear(2 * hidden, F.BANDS)
        self.register_buffer("bands", torch.from_numpy(F.band_matrix()))
        self.floor = 10 ** (F.GAIN_FLOOR_DB / 20)
        # Bins 1 to K (DC, which is real, keeps its band gain) get, on top of their band gain,
        # a complex filter over the current and the N - 1 previous frames. One gain per band
        # cannot take the noise between a voice's harmonics; a filter per bin can, and the past
        # frames let it follow a harmonic's phase. No frames ahead: no added latency. Zero
        # weights make the filter nothing, so a model grown from one without starts as it was.
        self.deep_filter_bins = deep_filter_bins
        self.deep_filter_order = deep_filter_order
        if deep_filter_bins:
            assert deep_filter_order >= 1 and deep_filter_bins + 1 < F.BINS
            self.deep_filter = nn.Linear(2 * hidden, 2 * deep_filter_bins * deep_filter_order)
            nn.init.zeros_(self.deep_filter.weight)
            nn.init.zeros_(self.deep_filter.bias)

    def network(self, spec):
        features = F.features(spec, self.bands, self.energy_epsilon, self.band_flatness)
        x = torch.tanh(self.input(features))
        h1, _ = self.gru1(x)
        h2, _ = self.gru2(h1)
        h = torch.cat([h1, h2], dim=-1)
        g = torch.sigmoid(self.output(h))
        g = self.floor + (1 - self.floor) * g
        # The lowest band holds no voice of its own, only what a fundamental in the band above
        # spreads into it: it opens no further than that band (as the runtime does).
        g = torch.cat([torch.minimum(g[..., :1], g[..., 1:2]), g[..., 1:]], dim=-1)
        return g, h

    def band_gains(self, spec):
        return self.network(spec)[0]

    def forward(self, spec):
        """spec: (batch, frames, BINS) complex -> enhanced spectrum, band gains."""
        g, h = self.network(spec)
        out = spec * (g @ self.bands)
        if not self.deep_filter_bins:
            return out, g
        k, n = self.deep_filter_bins, self.deep_filter_order
        # Coefficients within +-1 (real and imaginary part): bounded, as the runtime's load
        # check needs; layout per bin, per tap (0 the current frame), real then imaginary.
        c = torch.tanh(self.deep_filter(h)).reshape(*h.shape[:-1], k, n, 2)
        c = torch.complex(c[..., 0], c[..., 1])
        low = spec[..., 1:k + 1]
        frames = low.shape[1]
        past = torch.nn.functional.pad(torch.view_as_real(low), (0, 0, 0, 0, n - 1, 0))
        past = torch.view_as_complex(past.contiguous())
        filtered = sum(c[..., i] * past[:, n - 1 - i:n - 1 - i + frames] for i in range(n))
        out = torch.cat([out[..., :1], out[..., 1:k + 1] + filtered, out[..., k + 1:]], dim=-1)
        return out, g
