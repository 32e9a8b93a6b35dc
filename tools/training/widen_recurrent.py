#!/usr/bin/python3
"""Grows a checkpoint's recurrent width: the network computes exactly what it did, and the new
units start to learn from there rather than from nothing.

New units get random incoming weights (so they carry a signal and their outgoing weights get a
gradient) and zero outgoing weights (so nothing they carry reaches the old units or the output
yet). Every run started with --init from one widened file shares its new units' draw, so their
checkpoints can still be averaged.

  /usr/bin/python3 tools/training/widen_recurrent.py RUN/last.pt OUT.pt --hidden 160
"""
import argparse
import sys

import torch

from model import Denoiser

GATES = 3  # PyTorch's GRU rows: reset, update, new


def grow(old, new, rows, cols):
    """new with old's values at the given rows and columns (index lists) and zeros in every
    other column of those rows; the other rows keep new's (random) values."""
    out = new.clone()
    if out.dim() == 1:
        out[rows] = old
        return out
    out[rows] = 0.0
    out[torch.tensor(rows)[:, None], torch.tensor(cols)[None, :]] = old
    return out


def widen(weights, old_h, new_h, model):
    """The old network's weights placed in model (of width new_h), whose own weights are the
    new units' draw."""
    fresh = model.state_dict()
    units = list(range(old_h))
    gate_rows = [g * new_h + i for g in range(GATES) for i in units]
    both = units + [new_h + i for i in units]  # both GRU states side by side
    inputs = list(range(weights["input.weight"].shape[1]))
    plan = {
        "input.weight": (units, inputs), "input.bias": (units, None),
        "output.weight": (list(range(weights["output.weight"].shape[0])), both),
        "output.bias": (list(range(weights["output.bias"].shape[0])), None),
    }
    for layer in ("gru1", "gru2"):
        plan[f"{layer}.weight_ih_l0"] = (gate_rows, units)
        plan[f"{layer}.weight_hh_l0"] = (gate_rows, units)
        plan[f"{layer}.bias_ih_l0"] = (gate_rows, None)
        plan[f"{layer}.bias_hh_l0"] = (gate_rows, None)
    if "deep_filter.weight" in weights:
        plan["deep_filter.weight"] = (list(range(weights["deep_filter.weight"].shape[0])), both)
        plan["deep_filter.bias"] = (list(range(weights["deep_filter.bias"].shape[0])), None)
    out = dict(fresh)
    for name, (rows, cols) in plan.items():
        out[name] = grow(weights[name], fresh[name], rows, cols)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("checkpoint")
    ap.add_argument("out")
    ap.add_argument("--hidden", type=int, required=True, help="the new recurrent width")
    ap.add_argument("--seed", type=int, default=0, help="seeds the new units' weights")
    args = ap.parse_args()
    state = torch.load(args.checkpoint)
    a = state["args"]
    old_h = a["hidden"]
    if args.hidden <= old_h:
        sys.exit(f"{args.checkpoint} is {old_h} wide already")
    torch.manual_seed(args.seed)
    model = Denoiser(args.hidden, a["energy_epsilon"], a.get("band_flatness", False),
                     a.get("deep_filter_bins", 0), a.get("deep_filter_order", 0)
                     if a.get("deep_filter_bins") else 0)
    model.load_state_dict(widen(state["model"], old_h, args.hidden, model))
    torch.save({"model": model.state_dict(), "step": 0,
                "args": dict(a, hidden=args.hidden)}, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
