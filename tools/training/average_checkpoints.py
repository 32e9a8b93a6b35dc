#!/usr/bin/python3
"""Writes a checkpoint whose weights are the mean of the given checkpoints' (runs of one chain,
so that their weights lie in one basin): nearby checkpoints that trade clean speech against
noise removal differently average to one that keeps most of both.

  /usr/bin/python3 tools/training/average_checkpoints.py OUT.pt A.pt B.pt [...]
"""
import argparse
import sys

import torch


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out")
    ap.add_argument("checkpoints", nargs="+")
    args = ap.parse_args()
    states = [torch.load(path) for path in args.checkpoints]
    if len({tuple(s["model"]["input.weight"].shape) for s in states}) != 1:
        sys.exit("the checkpoints are of different shapes")
    weights = {k: sum(s["model"][k] for s in states) / len(states) for k in states[0]["model"]}
    torch.save({"model": weights, "step": states[-1]["step"], "args": states[-1]["args"],
                "averaged": args.checkpoints}, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
