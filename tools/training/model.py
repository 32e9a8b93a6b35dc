"""The denoiser network: band features in, band gains out, a gain floor below."""
import torch
from torch import nn

import features as F


class Denoiser(nn.Module):
    def __init__(self, hidden=128, energy_epsilon=F.ENERGY_EPSILON, band_flatness=False):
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

    def band_gains(self, spec):
        features = F.features(spec, self.bands, self.energy_epsilon, self.band_flatness)
        x = torch.tanh(self.input(features))
        h1, _ = self.gru1(x)
        h2, _ = self.gru2(h1)
        g = torch.sigmoid(self.output(torch.cat([h1, h2], dim=-1)))
        g = self.floor + (1 - self.floor) * g
        # The lowest band holds no voice of its own, only what a fundamental in the band above
        # spreads into it: it opens no further than that band (as the runtime does).
        return torch.cat([torch.minimum(g[..., :1], g[..., 1:2]), g[..., 1:]], dim=-1)

    def forward(self, spec):
        """spec: (batch, frames, BINS) complex -> enhanced spectrum, band gains."""
        g = self.band_gains(spec)
        return spec * (g @ self.bands), g
