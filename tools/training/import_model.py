#!/usr/bin/python3
"""Reads a model file of layout 2, 3 or 5, bare or sealed as version 4 (what export_model.py writes) back into a
checkpoint, so that a run can start from a shipped model with --init when the checkpoints it
came from are gone. Checks that the features the file names are the ones features.py makes, and
that the file holds exactly the weights of its header.

  /usr/bin/python3 tools/training/import_model.py resources/models/denoiser_48k.wpkg shipped.pt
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
VERSIONS = (2, 3, 5)  # 3: each band's flatness follows its energy at the input; 5: a deep filter
CHECKED_VERSION = 4


class FormatError(Exception):
    pass


def unseal(data):
    """A version 4 file's layout as a bare file of that version; other files as they are."""
    if len(data) < len(MAGIC) + 4 or struct.unpack_from("<I", data, len(MAGIC))[0] != CHECKED_VERSION:
        return data
    if len(data) < len(MAGIC) + 16 or struct.unpack_from("<I", data, len(MAGIC) + 8)[0] != len(data):
        raise FormatError("the size in a version 4 file is not its own")
    if zlib.crc32(data[:-4]) != struct.unpack_from("<I", data, len(data) - 4)[0]:
        raise FormatError("checksum mismatch")
    return data[:len(MAGIC)] + data[len(MAGIC) + 4:len(MAGIC) + 8] + data[len(MAGIC) + 12:-4]


def read_model(data):
    """A Denoiser with the weights of the model file's bytes."""
    if data[:len(MAGIC)] != MAGIC:
        raise FormatError("not a neural model file (no magic)")
    data = unseal(data)
    pos = len(MAGIC)

    def take(fmt):
        nonlocal pos
        size = struct.calcsize(fmt)
        if pos + size > len(data):
            raise FormatError(f"cut short at byte {pos}")
        values = struct.unpack_from(fmt, data, pos)
        pos += size
        return values

    version, rate, hop, window, bands, hidden = take("<6I")
    if version not in VERSIONS:
        raise FormatError(f"format version {version}; this tool reads {VERSIONS}")
    if (rate, hop, window, bands) != (F.RATE_HZ, F.HOP, F.WINDOW, F.BANDS):
        raise FormatError(f"rate {rate}, hop {hop}, window {window}, bands {bands}: not the "
                          "features of features.py")
    floor, offset, scale, epsilon = take("<4f")
    flatness = version in (3, 5)
    if flatness and not np.isclose(take("<f")[0], F.FLATNESS_SCALE):
        raise FormatError("another flatness scale than features.py's")
    if not (np.isclose(offset, F.FEATURE_OFFSET) and np.isclose(scale, F.FEATURE_SCALE)
            and np.isclose(floor, 10 ** (F.GAIN_FLOOR_DB / 20))):
        raise FormatError("another feature offset, scale or gain floor than features.py's")
    df_bins, df_order = take("<2I") if version == 5 else (0, 0)
    centres = np.array(take(f"<{bands}I"))
    if not np.array_equal(centres, F.band_centres()):
        raise FormatError("other band centres than features.py's")
    model = Denoiser(hidden, float(np.float32(epsilon)), flatness, df_bins, df_order)

    def tensor(param):
        count = param.numel()
        values = np.array(take(f"<{count}f"), dtype=np.float32)
        param.data.copy_(torch.from_numpy(values).reshape(param.shape))

    tensor(model.input.weight)
    tensor(model.input.bias)
    for gru in (model.gru1, model.gru2):
        for p in (gru.weight_ih_l0, gru.weight_hh_l0, gru.bias_ih_l0, gru.bias_hh_l0):
            tensor(p)
    tensor(model.output.weight)
    tensor(model.output.bias)
    if df_bins:
        tensor(model.deep_filter.weight)
        tensor(model.deep_filter.bias)
    if pos != len(data):
        raise FormatError(f"{len(data) - pos} bytes after the weights")
    return model


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("model_file")
    ap.add_argument("out")
    args = ap.parse_args()
    with open(args.model_file, "rb") as f:
        data = f.read()
    try:
        model = read_model(data)
    except FormatError as e:
        print(f"{args.model_file}: {e}", file=sys.stderr)
        return 1
    torch.save({"model": model.state_dict(), "step": 0, "imported": args.model_file,
                "args": {"hidden": model.hidden, "energy_epsilon": model.energy_epsilon,
                         "band_flatness": model.band_flatness,
                         "deep_filter_bins": model.deep_filter_bins,
                         "deep_filter_order": model.deep_filter_order}}, args.out)
    print(f"{args.out}: hidden {model.hidden}, energy epsilon {model.energy_epsilon:g}, "
          f"band flatness {model.band_flatness}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
