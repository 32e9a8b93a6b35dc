#!/usr/bin/python3
"""Writes a trained checkpoint as a model file of format version 4: the fields of layout 2, 3
when the network also takes each band's flatness, or 5 when it also has a deep filter, sealed with the file's size and a CRC-32 (see
the README's "Model file format"); optionally also the network's output for a raw float32
48 kHz file, as the runtime must reproduce it one frame later (`reference`).

  /usr/bin/python3 tools/training/export_model.py RUN/best.pt resources/models/denoiser_48k.wpkg
"""
import argparse
import struct
import sys
import zlib

import numpy as np
import torch

import features as F
from model import Denoiser

MAGIC = b"HWDNMODL"
VERSION = 2
FLATNESS_VERSION = 3
CHECKED_VERSION = 4
DEEP_FILTER_VERSION = 5


def from_checkpoint(state):
    """The Denoiser a checkpoint's options describe, with its weights."""
    a = state["args"]
    bins = a.get("deep_filter_bins", 0)
    model = Denoiser(a["hidden"], a.get("energy_epsilon", F.ENERGY_EPSILON),
                     a.get("band_flatness", False), bins,
                     a.get("deep_filter_order", 3) if bins else 0)
    model.load_state_dict(state["model"])
    return model


def seal(layout, fields):
    """A version 4 file: magic, version, layout, file size, the fields, then the CRC-32 (zlib's)
    of every byte before it."""
    out = bytearray(MAGIC)
    out += struct.pack("<3I", CHECKED_VERSION, layout, len(MAGIC) + 12 + len(fields) + 4)
    out += fields
    out += struct.pack("<I", zlib.crc32(out))
    return out


def export(model, path):
    f32 = lambda t: t.detach().numpy().astype("<f4").tobytes()
    h = model.hidden
    out = bytearray()  # the layout's fields, from its offset 12 on
    version = FLATNESS_VERSION if model.band_flatness else VERSION
    if model.deep_filter_bins:
        if not model.band_flatness:
            raise ValueError("layout 5 (deep filter) holds a network with band flatness")
        version = DEEP_FILTER_VERSION
    out += struct.pack("<5I", F.RATE_HZ, F.HOP, F.WINDOW, F.BANDS, h)
    out += struct.pack("<4f", model.floor, F.FEATURE_OFFSET, F.FEATURE_SCALE, model.energy_epsilon)
    if model.band_flatness:
        out += struct.pack("<f", F.FLATNESS_SCALE)
    if model.deep_filter_bins:
        out += struct.pack("<2I", model.deep_filter_bins, model.deep_filter_order)
    out += np.asarray(F.band_centres(), dtype="<u4").tobytes()
    out += f32(model.input.weight) + f32(model.input.bias)
    for gru in (model.gru1, model.gru2):
        out += f32(gru.weight_ih_l0) + f32(gru.weight_hh_l0)
        out += f32(gru.bias_ih_l0) + f32(gru.bias_hh_l0)
    out += f32(model.output.weight) + f32(model.output.bias)
    if model.deep_filter_bins:
        out += f32(model.deep_filter.weight) + f32(model.deep_filter.bias)
    out = seal(version, out)
    with open(path, "wb") as f:
        f.write(out)
    return len(out)


def reference(model, x):
    """The network's output for x (float32, 48 kHz) as the runtime must put it out from its
    second hop on: its first frame holds one hop of silence before x's first hop, so the network
    sees x behind one hop of zeros here too, and output sample n is x's sample n, processed.
    That half-silent frame starts from a cleared state and leaves none behind, as in the runtime."""
    from train import overlap_add
    x = torch.from_numpy(np.concatenate([np.zeros(F.HOP, np.float32), x.astype(np.float32)]))
    spec = F.stft(x[None])
    with torch.no_grad():
        first, _ = model(spec[:, :1])
        rest, _ = model(spec[:, 1:])
        return overlap_add(torch.cat([first, rest], 1)).flatten().numpy().astype("<f4")


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("checkpoint")
    ap.add_argument("out")
    ap.add_argument("--reference", nargs=2, metavar=("IN_F32", "OUT_F32"),
                    help="also write the network's output for IN_F32 to OUT_F32")
    args = ap.parse_args()
    state = torch.load(args.checkpoint)
    model = from_checkpoint(state)
    model.eval()
    size = export(model, args.out)
    print(f"{args.out}: {size} bytes, step {state['step']}")
    if args.reference:
        reference(model, np.fromfile(args.reference[0], dtype="<f4")).tofile(args.reference[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
