#!/usr/bin/python3
"""Scores checkpoints on the validation sets of new voices, one line each, to choose among the
checkpoints of runs that went on side by side: SI-SDR improvement on the unseen voices (mean,
babble, +20 dB SNR), the voice's level at -5 and 0 dB SNR, and the SI-SDR improvement under
typing of recipes that training never uses.

  /usr/bin/python3 tools/training/score_checkpoints.py $C/run100/step*.pt $C/cand.pt
"""
import argparse
import os
import sys

import numpy as np
import torch

import mixing
import train
from export_model import from_checkpoint

SETS = ("val_unseen_v3.npz", "val_typing_unseen_v3.npz")


def score(model, unseen, typing):
    _, gain, level = train.run_set(model, unseen)
    types, snrs = unseen["noise_type"], unseen["snr_db"]
    babble = mixing.LABELLED_NOISE_TYPES.index("babble")
    _, typing_gain, _ = train.run_set(model, typing)
    return {"mean": gain.mean(), "babble": gain[types == babble].mean(),
            "+20": gain[snrs == 20].mean(), "level-5": level[snrs == -5].mean(),
            "level0": level[snrs == 0].mean(), "new typing": typing_gain.mean()}


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("checkpoints", nargs="+")
    ap.add_argument("--cache", default="/var/cache/hushwell-training")
    args = ap.parse_args()
    torch.set_num_threads(1)
    unseen, typing = (dict(np.load(os.path.join(args.cache, name))) for name in SETS)
    header = None
    for path in args.checkpoints:
        model = from_checkpoint(torch.load(path)).eval()
        figures = score(model, unseen, typing)
        if header is None:
            header = " ".join(f"{k:>10}" for k in figures)
            print(f"{'checkpoint':<40} {header}")
        print(f"{path[-40:]:<40} " + " ".join(f"{v:10.2f}" for v in figures.values()),
              flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
