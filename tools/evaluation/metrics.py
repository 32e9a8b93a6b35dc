"""Per-item figures of a denoiser's output against the clean speech, on the whole clip."""
import numpy as np

SEGMENT_SECONDS = 0.02
# Frames where the clean speech is this far below its loudest frame are pauses: skipped.
SEGMENT_FLOOR_DB = -40.0
SEGMENT_CLAMP_DB = (-10.0, 35.0)


def _centred(x):
    x = np.asarray(x, np.float64)
    return x - x.mean()


def speech_scale(est, ref):
    """The factor a of the projection a x ref of est on the clean speech (means removed)."""
    est, ref = _centred(est), _centred(ref)
    return np.dot(est, ref) / (np.dot(ref, ref) + 1e-20)


def si_sdr_db(est, ref):
    """Scale-invariant signal-to-distortion ratio: the projection on the clean speech against
    everything else in the output."""
    a = speech_scale(est, ref)
    target = a * _centred(ref)
    residue = _centred(est) - target
    return 10 * np.log10((np.dot(target, target) + 1e-20) / (np.dot(residue, residue) + 1e-20))


def level_change_db(est, ref):
    """How far the speech itself was turned up (positive) or down in the output."""
    return 20 * np.log10(max(speech_scale(est, ref), 1e-10))


def segmental_snr_db(est, ref, rate_hz):
    """Mean over 20 ms frames of the frame SNR (clamped), frames of near silence skipped. No
    rescaling: a quieter voice counts as error here, unlike in SI-SDR."""
    n = int(round(SEGMENT_SECONDS * rate_hz))
    frames = len(ref) // n
    ref = np.asarray(ref[:frames * n], np.float64).reshape(frames, n)
    err = ref - np.asarray(est[:frames * n], np.float64).reshape(frames, n)
    speech = np.sum(ref ** 2, axis=1)
    kept = speech > np.max(speech) * 10 ** (SEGMENT_FLOOR_DB / 10)
    snr = 10 * np.log10((speech[kept] + 1e-20) / (np.sum(err[kept] ** 2, axis=1) + 1e-20))
    return float(np.mean(np.clip(snr, *SEGMENT_CLAMP_DB)))
