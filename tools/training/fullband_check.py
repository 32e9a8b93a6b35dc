#!/usr/bin/python3
"""Does the model keep the top band of full-band speech? Runs recorded 44.1 kHz voices
(CACHE/fullband_speech.npz from `prepare_data.py --extended`; never used for training or
validation) through the built CPU runtime, clean and with a little pink noise, and prints the
speech's level change above 8 kHz and below 4 kHz in dB, over the frames that hold speech; then,
for the clean pass, the change below 4 kHz by the clips' pitch (a network that never heard high
voices takes them for noise).

  /usr/bin/python3 tools/training/fullband_check.py build/runtime/cpu/libNVAudioEffects.so \
      build/runtime/cpu/models/denoiser_48k.wpkg
"""
import argparse
import sys

import numpy as np

import mixing
from runtime_check import load_runtime, run_runtime

RATE_HZ = 48000
FRAME = 960
SETTLE_SAMPLES = RATE_HZ // 2
BANDS_HZ = {"below 4 kHz": (50.0, 4000.0), "above 8 kHz": (8000.0, 20000.0)}
PITCH_GROUPS_HZ = ((0.0, 250.0), (250.0, 350.0), (350.0, 500.0), (500.0, 2000.0))


def frame_band_powers(x, chunk=4096):
    """Each Hann-windowed frame's (hop FRAME / 2) total power and its power in each band,
    a chunk of frames at a time: the whole spectrogram of minutes of audio takes gigabytes."""
    n = (len(x) - FRAME) // (FRAME // 2) + 1
    f = np.fft.rfftfreq(FRAME, 1.0 / RATE_HZ)
    total = np.empty(n)
    bands = {name: np.empty(n) for name in BANDS_HZ}
    for start in range(0, n, chunk):
        frames = np.arange(start, min(n, start + chunk))
        idx = np.arange(FRAME)[None, :] + (FRAME // 2) * frames[:, None]
        p = np.abs(np.fft.rfft(x[idx] * np.hanning(FRAME), axis=1)) ** 2
        total[frames] = p.sum(axis=1)
        for name, (lo, hi) in BANDS_HZ.items():
            bands[name][frames] = p[:, (f >= lo) & (f < hi)].sum(axis=1)
    return total, bands


def band_changes_db(out, ref):
    """Level of out against ref in each band, over ref's frames within 30 dB of its loudest."""
    _, out_bands = frame_band_powers(out)
    total, ref_bands = frame_band_powers(ref)
    active = total > np.percentile(total, 99) * 1e-3
    return {name: 10 * np.log10(out_bands[name][active].sum()
                                / (ref_bands[name][active].sum() + 1e-20))
            for name in BANDS_HZ}


def pink_noise(rng, n, block=1 << 20, fade=4800):
    """Pink noise made a block at a time, each block fading in over the last one's end with
    power-keeping ramps: minutes of it in one FFT take gigabytes."""
    out = np.zeros(n, np.float32)
    ramp = np.sin(0.5 * np.pi * (np.arange(fade) + 0.5) / fade).astype(np.float32)
    start = 0
    while True:
        length = n - start if n - start <= block + 2 * fade else block
        x = mixing._shaped_noise(rng, length, 1.0)
        if start:
            x[:fade] *= ramp
            out[start:start + fade] *= ramp[::-1]
        out[start:start + length] += x
        if start + length == n:
            return out
        start += length - fade


def median_pitch_hz(x):
    """Median autocorrelation pitch (60 to 1200 Hz) of x's voiced 40 ms frames; 0 if none."""
    length = 2 * FRAME
    loudest = np.max(x ** 2)
    pitches = []
    for start in range(0, len(x) - length, FRAME):
        w = x[start:start + length] * np.hanning(length)
        if np.mean(w ** 2) < loudest * 1e-3:
            continue
        ac = np.fft.irfft(np.abs(np.fft.rfft(w, 4 * length)) ** 2)[:length]
        lo, hi = RATE_HZ // 1200, RATE_HZ // 60
        lag = lo + np.argmax(ac[lo:hi])
        if ac[lag] > 0.4 * ac[0]:
            pitches.append(RATE_HZ / lag)
    return float(np.median(pitches)) if pitches else 0.0


def pitch_group_changes(out, ref, spans):
    """Mean change below 4 kHz (dB) of the clips at spans (start, end in ref), by pitch group."""
    groups = {g: [] for g in PITCH_GROUPS_HZ}
    for start, end in spans:
        pitch = median_pitch_hz(ref[start:end])
        for lo, hi in PITCH_GROUPS_HZ:
            if lo <= pitch < hi:
                groups[(lo, hi)].append(
                    band_changes_db(out[start:end], ref[start:end])["below 4 kHz"])
    return {g: (np.mean(v), len(v)) for g, v in groups.items() if v}


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("runtime")
    ap.add_argument("model")
    ap.add_argument("--speech", default="/var/cache/hushwell-training/fullband_speech.npz")
    ap.add_argument("--snr-db", type=float, default=20.0)
    ap.add_argument("--level-dbfs", type=float, default=-25.0, help="speech RMS while active")
    ap.add_argument("--seed", type=int, default=12)
    args = ap.parse_args()
    lib = load_runtime(args.runtime)
    data = np.load(args.speech)
    audio, offsets = data["speech_audio"], data["speech_offsets"]
    gap = np.zeros(RATE_HZ // 5, np.float32)
    parts = [np.zeros(SETTLE_SAMPLES, np.float32)]
    spans, position = [], 0  # each clip's place after the settling time
    for i in range(len(offsets) - 1):
        parts += [audio[offsets[i]:offsets[i + 1]].astype(np.float32) / 32768.0, gap]
        spans.append((position, position + len(parts[-2])))
        position += len(parts[-2]) + len(gap)
    clean = np.concatenate(parts)
    clean *= 10 ** (args.level_dbfs / 20) / np.sqrt(mixing._active_power(clean))
    rng = np.random.default_rng(args.seed)
    noise = pink_noise(rng, len(clean))
    noise *= np.sqrt(mixing._active_power(clean) / np.mean(noise ** 2) * 10 ** (-args.snr_db / 10))
    minutes = (len(clean) - SETTLE_SAMPLES) / RATE_HZ / 60
    print(f"model {args.model}: {len(offsets) - 1} recorded clips ({minutes:.1f} min) at "
          f"{args.level_dbfs:.0f} dBFS; speech level change in dB")
    for label, x in (("clean", clean), (f"pink noise at {args.snr_db:.0f} dB SNR", clean + noise)):
        y, latency = run_runtime(lib, args.model, x)
        end = len(y) - latency
        out, ref = y[SETTLE_SAMPLES + latency:], clean[SETTLE_SAMPLES:end]
        changes = band_changes_db(out, ref)
        changes_in = band_changes_db(x[SETTLE_SAMPLES:end], ref)
        print(f"  {label:26s} " + ", ".join(
            f"{name} {changes[name]:+.2f} (input {changes_in[name]:+.2f})" for name in BANDS_HZ))
        if x is clean:
            groups = pitch_group_changes(out, ref, [s for s in spans if s[1] <= len(ref)])
            print("    below 4 kHz by pitch: " + ", ".join(
                f"{lo:.0f}-{hi:.0f} Hz {change:+.2f} ({n})"
                for (lo, hi), (change, n) in groups.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
