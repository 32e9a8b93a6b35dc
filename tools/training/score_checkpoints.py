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

import train
from export_model import from_checkpoint

SETS = ("val_unseen_v3.npz", "val_typing_unseen_v3.npz")


# Column: the key of train.validate's report.
COLUMNS = {"mean": "si_sdr_i_db", "babble": "si_sdr_i_babble", "+20": "si_sdr_i_snr20",
           "level-5": "level_snr-5", "level0": "level_snr0", "new typing": "new_typing_si_sdr_i_db"}


def score(model, unseen, typing):
    report = train.validate(model, unseen, new_typing=typing)
    return {column: report[key] for column, key in COLUMNS.items()}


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
