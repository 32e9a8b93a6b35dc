#!/usr/bin/python3
"""Runs the fixed validation mixtures through the built CPU runtime (its seven C functions,
through ctypes) with a model file, and prints SI-SDR improvement per noise type and SNR.
With the version 1 model this is the speexdsp baseline; with an exported neural model it
checks the C++ inference on the same figures as training's validation. Beside them, by SNR,
the voice's level: the gain of the clean speech inside the output.

  /usr/bin/python3 tools/training/runtime_check.py build/runtime/cpu/libNVAudioEffects.so \
      build/runtime/cpu/models/denoiser_48k_speexdsp.wpkg
"""
import argparse
import ctypes
import os
import sys

import numpy as np

import mixing

# The evaluation's figures, so that the voice's level here is the one the test set reports.
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "evaluation"))
import metrics  # noqa: E402

FRAME = 480


def load_runtime(path):
    """The runtime library at path, with the argument types of the functions used here."""
    lib = ctypes.CDLL(os.path.abspath(path))
    lib.NvAFX_CreateEffect.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
    lib.NvAFX_DestroyEffect.argtypes = [ctypes.c_void_p]
    lib.NvAFX_SetU32.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint32]
    lib.NvAFX_SetString.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
    lib.NvAFX_GetU32.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                 ctypes.POINTER(ctypes.c_uint32)]
    lib.NvAFX_Load.argtypes = [ctypes.c_void_p]
    lib.NvAFX_Run.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                              ctypes.c_uint32, ctypes.c_uint32]
    return lib


def run_runtime(lib, model_path, x):
    h = ctypes.c_void_p()
    assert lib.NvAFX_CreateEffect(b"denoiser", ctypes.byref(h)) == 0
    try:
        assert lib.NvAFX_SetU32(h, b"sample_rate", ctypes.c_uint32(48000)) == 0
        assert lib.NvAFX_SetString(h, b"denoiser_model_path", model_path.encode()) == 0
        status = lib.NvAFX_Load(h)
        if status != 0:
            raise RuntimeError(f"NvAFX_Load: status {status}")
        latency = ctypes.c_uint32()
        lib.NvAFX_GetU32(h, b"latency_samples", ctypes.byref(latency))
        n = len(x) // FRAME * FRAME
        x = np.ascontiguousarray(x[:n], dtype=np.float32)
        y = np.zeros(n, np.float32)
        fptr = ctypes.POINTER(ctypes.c_float)
        for start in range(0, n, FRAME):
            inp = (fptr * 1)(x[start:].ctypes.data_as(fptr))
            out = (fptr * 1)(y[start:].ctypes.data_as(fptr))
            assert lib.NvAFX_Run(h, inp, out, FRAME, 1) == 0
        return y, latency.value
    finally:
        lib.NvAFX_DestroyEffect(h)


def si_sdr(est, ref):
    ref = ref - ref.mean()
    est = est - est.mean()
    a = np.dot(est, ref) / (np.dot(ref, ref) + 1e-12)
    t = a * ref
    return 10 * np.log10(np.dot(t, t) / (np.dot(est - t, est - t) + 1e-12) + 1e-12)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("runtime")
    ap.add_argument("model")
    ap.add_argument("--mixes", default="/var/cache/hushwell-training/val_mixes.npz")
    ap.add_argument("--skip-seconds", type=float, default=0.5,
                    help="left out at each mixture's start, where any denoiser still settles "
                         "(0: whole clips, as the evaluation scores them)")
    args = ap.parse_args()
    lib = load_runtime(args.runtime)
    val = np.load(args.mixes)
    gains, levels = [], []
    for noisy, clean in zip(val["noisy"], val["clean"]):
        y, latency = run_runtime(lib, args.model, noisy)
        start, end = int(args.skip_seconds * 48000), len(y) - latency
        est, ref, inp = y[start + latency:end + latency], clean[start:end], noisy[start:end]
        gains.append(si_sdr(est, ref) - si_sdr(inp, ref))
        levels.append(metrics.level_change_db(est, ref))
    gains, levels = np.array(gains), np.array(levels)
    print(f"model {args.model}: mean SI-SDR improvement {gains.mean():.2f} dB")
    types, snrs = val["noise_type"], val["snr_db"]
    print("  by noise: " + ", ".join(f"{n} {gains[types == k].mean():.2f}"
                                    for k, n in enumerate(mixing.ALL_NOISE_TYPES)
                                    if np.any(types == k)))
    print("  by SNR:   " + ", ".join(f"{s} dB {gains[snrs == s].mean():.2f}"
                                    for s in mixing.EVAL_SNRS_DB))
    print("  voice level by SNR: " + ", ".join(f"{s} dB {levels[snrs == s].mean():.2f}"
                                              for s in mixing.EVAL_SNRS_DB))
    return 0


if __name__ == "__main__":
    sys.exit(main())
