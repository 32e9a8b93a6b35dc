#!/usr/bin/python3
"""Turns a checkpoint of a network without band flatness into one with it: the flatness inputs
join with zero weights, so the network computes what it did until training moves them.

  /usr/bin/python3 tools/training/widen_to_flatness.py RUN/last.pt OUT.pt
"""
import argparse
import sys

import torch

from model import Denoiser


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("checkpoint")
    ap.add_argument("out")
    args = ap.parse_args()
    state = torch.load(args.checkpoint)
    if state["args"].get("band_flatness"):
        sys.exit(f"{args.checkpoint} already takes band flatness")
    weights = dict(state["model"])
    w = weights["input.weight"]
    weights["input.weight"] = torch.cat([w, torch.zeros_like(w)], dim=1)
    model = Denoiser(state["args"]["hidden"], state["args"]["energy_epsilon"], band_flatness=True)
    model.load_state_dict(weights)
    torch.save({"model": model.state_dict(), "step": 0,
                "args": dict(state["args"], band_flatness=True)}, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
