"""Deterministic noisy-speech mixtures at 48 kHz from the corpus and synthetic noise.

Every mixture comes from a numpy Generator, so a seed fixes the whole stream. A corpus that
carries a rate per speaker (corpus_v2.npz) also brings recorded ambient noise and rooms; the
first corpus draws exactly the stream it always did.
"""
from math import gcd

import numpy as np
from scipy.signal import fftconvolve, resample_poly

import keystrokes
import transients
from mapped_npz import MappedNpz

RATE_HZ = 48000
SOURCE_RATE_HZ = 8000
SEGMENT_SAMPLES = 3 * RATE_HZ
NOISE_TYPES = ("white", "pink", "brown", "hum", "fan", "clicks", "music", "babble")
# Recorded ambient and mechanical noise comes only with the extended corpus; its index follows.
ALL_NOISE_TYPES = NOISE_TYPES + ("ambient",)
# Keyboard typing is drawn only when asked for (typing_share), so it is no member of the types
# above: a draw over them keeps the streams of earlier runs. Its index follows theirs.
TYPING = "typing"
LABELLED_NOISE_TYPES = ALL_NOISE_TYPES + (TYPING,)
REVERB_PROBABILITY = 0.25
EVAL_SNRS_DB = (-5, 0, 5, 10, 20)
# Upsampling 8 kHz by UP / 5: 30 is exact 48 kHz, others change pitch and tempo by up to 10 %.
SPEED_UPS = (27, 28, 29, 30, 31, 32, 33)
# 1.25 to 2.1 times as fast: the corpus's voices seldom pitch above 300 Hz, but children,
# shouts and song do, and a network that never heard them takes them for noise.
HIGH_VOICE_UPS = tuple(range(14, 25))


class Corpus:
    """Speech of one split, music of one split, and the voices babble is made of: the same
    split's by default, another split's when the speech split has no other speaker (the test
    speaker's babble must not be the test speaker)."""

    def __init__(self, path, split, music_split, babble_split=None, remove_dc=False,
                 exclude_speakers=(), only_speakers=None):
        data = MappedNpz(path)
        # Some recordings sit on a DC offset (fr-armelle's up to -6 dB of the speech's RMS): with
        # pauses between clips it becomes a rumble-like step in the target, which taught the
        # network that a rumble is speech. Off by default, so that earlier runs and the test set
        # draw the same data.
        self.remove_dc = remove_dc
        self.audio = data[f"{split}_audio"]
        self.offsets = data[f"{split}_offsets"]
        speakers = data[f"{split}_speaker"]
        self.by_speaker = {}
        for i, s in enumerate(speakers):
            s = str(s)
            # Speakers kept apart (an unseen-speaker validation set's) are neither voice nor
            # babble here.
            if s not in exclude_speakers and (only_speakers is None or s in only_speakers):
                self.by_speaker.setdefault(s, []).append(i)
        self.speakers = sorted(self.by_speaker)
        if not self.speakers:
            raise ValueError(f"{path}: no {split} speakers left")
        self.music = data[f"music_{music_split}"]
        # The first corpus is all 8 kHz; the extended one names each speaker's rate.
        self.rate_hz = {s: SOURCE_RATE_HZ for s in self.speakers}
        self.extended = "speaker_rate_hz" in data.files
        if self.extended:
            for name, rate in zip(data["speaker_names"], data["speaker_rate_hz"]):
                self.rate_hz[str(name)] = int(rate)
        self.ambient = []
        if f"ambient_{music_split}_audio" in data.files:
            a = data[f"ambient_{music_split}_audio"]
            o = data[f"ambient_{music_split}_offsets"]
            r = data[f"ambient_{music_split}_rate_hz"]
            self.ambient = [(a[o[i]:o[i + 1]], int(r[i])) for i in range(len(r))]
        self.noise_types = ALL_NOISE_TYPES if self.ambient else NOISE_TYPES
        self.babble = self if babble_split in (None, split) else Corpus(
            path, babble_split, music_split, remove_dc=remove_dc)

    def add_ambient(self, path, split="train"):
        """Adds the recorded noise clips of another file (prepare_noise.py's ambient_more.npz)
        to this corpus's ambient clips; returns how many. Only for a corpus that has ambient
        noise already: a corpus without it mixes eight noise types, and a ninth would change the
        share of every other type."""
        if not self.ambient:
            raise ValueError(f"{path}: extra ambient clips need a corpus with ambient noise "
                             "(corpus_v2.npz)")
        data = np.load(path)
        keys = [f"ambient_{split}_{k}" for k in ("audio", "offsets", "rate_hz")]
        missing = [k for k in keys if k not in data.files]
        if missing:
            raise ValueError(f"{path}: no {', '.join(missing)}")
        a, o, r = (data[k] for k in keys)
        if a.dtype != np.int16 or len(o) != len(r) + 1 or o[0] != 0 or o[-1] != len(a) \
                or np.any(np.diff(o) <= 0) or np.any(r <= 0):
            raise ValueError(f"{path}: damaged {split} ambient clips")
        self.ambient += [(a[o[i]:o[i + 1]], int(r[i])) for i in range(len(r))]
        return len(r)

    def clip(self, i):
        x = self.audio[self.offsets[i]:self.offsets[i + 1]].astype(np.float32) / 32768.0
        return x - np.mean(x) if self.remove_dc else x


def _speech_native(rng, corpus, speaker, samples):
    """Clips of one speaker with short pauses between them, at least `samples` long at the
    speaker's own rate."""
    clips = corpus.by_speaker[speaker]
    parts, total = [], 0
    while total < samples:
        c = corpus.clip(clips[rng.integers(len(clips))])
        c = c / (np.sqrt(np.mean(c ** 2)) + 1e-9)
        gap = np.zeros(rng.integers(0, corpus.rate_hz[speaker] // 2), np.float32)
        parts += [c, gap]
        total += len(c) + len(gap)
    x = np.concatenate(parts)
    start = rng.integers(0, len(x) - samples + 1)
    return x[start:start + samples]


def _upsample(x, up, n, rate_hz=SOURCE_RATE_HZ):
    """From rate_hz (a multiple of 8 kHz) to 48 kHz x up / 30."""
    assert rate_hz % SOURCE_RATE_HZ == 0, rate_hz
    y = resample_poly(x, up, 5 * rate_hz // SOURCE_RATE_HZ).astype(np.float32)
    if len(y) < n:
        y = np.pad(y, (0, n - len(y)))
    return y[:n]


def time_stretch(x, factor, rate_hz):
    """x made `factor` times as long at the same pitch (WSOLA: 30 ms Hann windows at half
    overlap, each taken within 10 ms of its place where it best continues the last one)."""
    size = int(0.03 * rate_hz) // 2 * 2
    hop = size // 2
    tolerance = int(0.01 * rate_hz)
    window = np.hanning(size + 1)[:size]  # periodic: windows at half overlap sum to one
    n = int(len(x) * factor)
    frames = max(1, (n - size) // hop + 1)
    padded = np.pad(x.astype(np.float64), (tolerance, size + hop + tolerance))
    y = np.zeros(frames * hop + size)
    last = 0
    for m in range(frames):
        place = min(int(m * hop / factor), len(x) - 1)
        if m:
            follows = padded[tolerance + last + hop:tolerance + last + hop + size]
            region = padded[place:place + 2 * tolerance + size]
            place += int(np.argmax(np.correlate(region, follows, "valid"))) - tolerance
        y[m * hop:m * hop + size] += window * padded[tolerance + place:tolerance + place + size]
        last = place
    return y[:n].astype(np.float32)


def speech_segment(rng, corpus, speaker, n=SEGMENT_SAMPLES, up=30, keep_tempo=False):
    """n samples of one speaker at 48 kHz, sped up 30 / up times; with keep_tempo only its
    pitch and formants move, not how fast it speaks."""
    rate = corpus.rate_hz[speaker]
    down = 5 * rate // SOURCE_RATE_HZ
    need = int(n * down / up) + 64
    if keep_tempo and up != 30:
        x = time_stretch(_speech_native(rng, corpus, speaker, int(need * up / 30) + 64),
                         30 / up, rate)
        return _upsample(np.pad(x, (0, max(0, need - len(x)))), up, n, rate)
    return _upsample(_speech_native(rng, corpus, speaker, need), up, n, rate)


def bandwidth_hz(rate_hz):
    """The band a recording at rate_hz holds, below its anti-aliasing slope (3800 Hz at 8 kHz)."""
    return rate_hz * 19 / 40


def room_response(rng):
    """A synthetic room: a direct path, then exponentially decaying noise (RT60 0.1-0.6 s,
    direct-to-reverberant ratio -3 to +12 dB) after a short gap, its top end dying faster."""
    rt60 = rng.uniform(0.1, 0.6)
    length = int(rt60 * RATE_HZ)
    t = np.arange(length) / RATE_HZ
    tail = rng.standard_normal(length) * 10 ** (-3 * t / rt60)
    # Air and walls absorb the highs: a one-pole low pass on the tail.
    tail = np.fft.irfft(np.fft.rfft(tail) / (1 + 1j * _freqs(length) / rng.uniform(3000, 12000)),
                        length)
    tail[:int(rng.uniform(0.001, 0.01) * RATE_HZ)] = 0.0
    drr_db = rng.uniform(-3, 12)
    h = tail * np.sqrt(10 ** (-drr_db / 10) / (np.sum(tail ** 2) + 1e-12))
    h[0] = 1.0
    return h.astype(np.float32)


def _reverberate(rng, x):
    return fftconvolve(x, room_response(rng))[:len(x)].astype(np.float32)


def _freqs(n):
    return np.fft.rfftfreq(n, 1.0 / RATE_HZ)


def _shaped_noise(rng, n, alpha, tilt_db_per_oct=0.0, flat_below_hz=20.0):
    f = _freqs(n)
    spec = rng.standard_normal(len(f)) + 1j * rng.standard_normal(len(f))
    f = np.maximum(f, flat_below_hz)
    shape = f ** (-alpha / 2) * (f / 1000.0) ** (tilt_db_per_oct / 6.02 / 2)
    return np.fft.irfft(spec * shape, n).astype(np.float32)


def _swell(rng, n, depth_db, rate_hz):
    t = np.arange(n) / RATE_HZ
    phase = rng.uniform(0, 2 * np.pi)
    return (10 ** (depth_db / 20 * np.sin(2 * np.pi * rate_hz * t + phase))).astype(np.float32)


def _other_voices(corpus, exclude_speaker):
    """The corpus that babble is made of, and its speakers other than the item's own (all of
    them when it has no other)."""
    voices = corpus.babble
    return voices, [s for s in voices.speakers if s != exclude_speaker] or voices.speakers


def noise_segment(rng, corpus, kind, n, exclude_speaker):
    if kind in ("white", "pink", "brown"):
        alpha = {"white": 0.0, "pink": 1.0, "brown": 2.0}[kind]
        x = _shaped_noise(rng, n, alpha, rng.uniform(-2, 2))
        if rng.random() < 0.3:
            x *= _swell(rng, n, rng.uniform(1, 6), rng.uniform(0.1, 1.0))
        return x
    if kind == "hum":
        t = np.arange(n) / RATE_HZ
        f0 = rng.choice([50.0, 60.0]) * rng.uniform(0.99, 1.01)
        x = np.zeros(n, np.float32)
        decay = rng.uniform(0.5, 6.0)
        for h in range(1, int(min(RATE_HZ / 2 - 100, 4000) // f0)):
            amp = 10 ** (-decay * np.log2(h) / 20) * rng.uniform(0.3, 1.0)
            if h % 2 == 0:
                amp *= rng.uniform(0.1, 1.0)
            x += (amp * np.sin(2 * np.pi * f0 * h * t + rng.uniform(0, 2 * np.pi))).astype(
                np.float32)
        x /= np.sqrt(np.mean(x ** 2)) + 1e-9
        return x + 10 ** (-rng.uniform(20, 40) / 20) * _shaped_noise(rng, n, 1.0) / 10
    if kind == "fan":
        x = _shaped_noise(rng, n, rng.uniform(0.5, 2.0))
        f = _freqs(n)
        spec = np.fft.rfft(x)
        for _ in range(rng.integers(1, 4)):
            fc, q = rng.uniform(100, 3000), rng.uniform(1, 8)
            spec *= 1 + rng.uniform(1, 6) / (1 + ((f - fc) / (fc / q)) ** 2)
        x = np.fft.irfft(spec, n).astype(np.float32)
        x /= np.sqrt(np.mean(x ** 2)) + 1e-9
        t = np.arange(n) / RATE_HZ
        blade = rng.uniform(80, 400)
        x += rng.uniform(0, 0.5) * np.sin(2 * np.pi * blade * t).astype(np.float32)
        return x * _swell(rng, n, rng.uniform(2, 10), rng.uniform(0.05, 0.5))
    if kind == "clicks":
        x = 10 ** (-rng.uniform(25, 45) / 20) * _shaped_noise(rng, n, 1.0) / 10
        rate = rng.uniform(3, 15)
        pos = 0.0
        while True:
            pos += rng.exponential(1.0 / rate) * RATE_HZ
            if pos >= n:
                break
            length = int(rng.uniform(0.002, 0.012) * RATE_HZ)
            burst = rng.standard_normal(length) * np.exp(-np.arange(length) / (length / 4))
            if rng.random() < 0.5:
                burst = np.diff(burst, prepend=0.0)
            burst *= rng.uniform(0.3, 1.0) / (np.max(np.abs(burst)) + 1e-9)
            end = min(n, int(pos) + length)
            x[int(pos):end] += burst[:end - int(pos)].astype(np.float32)
        return x
    if kind == "music":
        m = corpus.music
        need = int(n * 5 / 30) + 64
        start = rng.integers(0, len(m) - need)
        x = m[start:start + need].astype(np.float32) / 32768.0
        return _upsample(x, 30, n)
    if kind == "ambient":
        audio, rate = corpus.ambient[rng.integers(len(corpus.ambient))]
        g = gcd(RATE_HZ, rate)
        up, down = RATE_HZ // g, rate // g
        need = int(n * down / up) + 64
        x = audio.astype(np.float32) / 32768.0
        x = np.roll(x, rng.integers(len(x)))
        if len(x) < need:
            x = np.tile(x, need // len(x) + 1)
        start = rng.integers(0, len(x) - need + 1)
        x = x[start:start + need]
        y = resample_poly(x - np.mean(x), up, down).astype(np.float32)
        return y[:n]
    if kind == "babble":
        voices, others = _other_voices(corpus, exclude_speaker)
        x = np.zeros(n, np.float32)
        for _ in range(rng.integers(3, 8)):
            s = others[rng.integers(len(others))]
            x += rng.uniform(0.3, 1.0) * speech_segment(rng, voices, s, n,
                                                        SPEED_UPS[rng.integers(len(SPEED_UPS))])
        return x
    raise ValueError(kind)


def _mic_eq(rng, x):
    """A smooth random response of up to +-6 dB, and sometimes a low cut."""
    f = np.maximum(_freqs(len(x)), 1.0)
    lf = np.log2(f / 1000.0)
    gain_db = sum(rng.uniform(-2, 2) * np.cos(k * lf * 0.5 + rng.uniform(0, 6.28))
                  for k in range(1, 4))
    resp = 10 ** (gain_db / 20)
    if rng.random() < 0.5:
        fc = rng.uniform(50, 200)
        resp = resp * (f / fc) ** 2 / (1 + (f / fc) ** 2)
    return np.fft.irfft(np.fft.rfft(x) * resp, len(x)).astype(np.float32)


def _high_band(rng, x, cutoff_hz):
    """Speech-locked content above the recording's bandwidth: a rectified copy of the voice,
    high-passed with a falling slope, so full-band voices keep their top band."""
    f = _freqs(len(x))
    spec = np.fft.rfft(np.abs(x) - np.mean(np.abs(x)))
    above = f > cutoff_hz
    spec *= above * (np.maximum(f, cutoff_hz) / cutoff_hz) ** (-rng.uniform(0.5, 1.5))
    hb = np.fft.irfft(spec, len(x)).astype(np.float32)
    target = np.mean(x ** 2) * 10 ** (-rng.uniform(12, 25) / 10)
    return hb * np.sqrt(target / (np.mean(hb ** 2) + 1e-12))


def _active_power(x):
    frames = x[:len(x) // 480 * 480].reshape(-1, 480)
    p = np.mean(frames ** 2, axis=1)
    active = p > np.max(p) * 1e-3
    return np.mean(p[active]) if np.any(active) else np.mean(p) + 1e-12


def _host_band_limit(rng, signals):
    """What a 44.1 kHz host's audio looks like after conversion to 48 kHz: nothing above a
    cutoff between 19 and 22 kHz, so that the top bands' empty energies are nothing new."""
    cutoff = rng.uniform(19000.0, 22050.0)
    f = _freqs(len(signals[0]))
    edge = np.clip((cutoff - f) / 1000.0, 0.0, 1.0)  # a 1 kHz raised-cosine slope
    response = 0.5 - 0.5 * np.cos(np.pi * edge)
    return [np.fft.irfft(np.fft.rfft(x) * response, len(x)).astype(np.float32)
            for x in signals], cutoff


def _band_limited_noise(rng, x, lowest_top_hz=2000.0):
    """Noise that stops short of the top (a small speaker, a low-rate recording, a rumble) or
    starts above a low cut, so that a band edge alone never reads as speech."""
    f = np.maximum(_freqs(len(x)), 1.0)
    top = np.exp(rng.uniform(np.log(lowest_top_hz), np.log(16000.0)))
    response = 1.0 / np.sqrt(1.0 + (f / top) ** rng.choice([4, 8, 16]))
    if rng.random() < 0.5:
        low = rng.uniform(50.0, 400.0)
        response = response * (f / low) ** 2 / (1.0 + (f / low) ** 2)
    return np.fft.irfft(np.fft.rfft(x) * response, len(x)).astype(np.float32)


BED_TYPES = ("white", "pink", "brown", "hum", "fan", "speech-shaped", "rumble")


def _speech_shaped(rng, corpus, n, exclude_speaker):
    """Steady noise with the long-term spectrum of another voice: the same colour as speech,
    none of its rhythm, so that a spectrum alone never reads as a voice."""
    voices, others = _other_voices(corpus, exclude_speaker)
    voice = speech_segment(rng, voices, others[rng.integers(len(others))], n)
    magnitude = np.abs(np.fft.rfft(voice))
    smooth = np.convolve(magnitude ** 2, np.ones(101) / 101, mode="same") ** 0.5
    phase = np.exp(2j * np.pi * rng.random(len(smooth)))
    return np.fft.irfft(smooth * phase, n).astype(np.float32)


def _noise_bed(rng, corpus, noise, n, exclude_speaker, lowest_top_hz):
    """The noise with one or two steady layers under or over it, each with its own band and
    level, as real rooms stack a rumble, a hiss and a hum."""
    pn = np.mean(noise ** 2) + 1e-12
    for _ in range(rng.integers(1, 3)):
        kind = BED_TYPES[rng.integers(len(BED_TYPES))]
        if kind == "speech-shaped":
            layer = _speech_shaped(rng, corpus, n, exclude_speaker)
        elif kind == "rumble":
            # Brown noise down to a few hertz, as wind, handling and building noise are: most of
            # its power lies below 20 Hz, where the other noises are flat.
            layer = _shaped_noise(rng, n, 2.0, 0.0, rng.uniform(1.0, 10.0))
        else:
            layer = noise_segment(rng, corpus, kind, n, exclude_speaker)
        if rng.random() < 0.7:
            layer = _band_limited_noise(rng, layer, lowest_top_hz)
        if rng.random() < 0.5:
            layer = layer * _swell(rng, n, rng.uniform(1, 4), rng.uniform(0.1, 0.5))
        gain = np.sqrt(pn / (np.mean(layer ** 2) + 1e-12) * 10 ** (rng.uniform(-20, 15) / 10))
        noise = noise + (gain * layer).astype(np.float32)
    return noise


def _fade_in(x, start, fade):
    """Silences x before sample start and fades it in over the next fade samples, in place."""
    x[:start] = 0.0
    x[start:start + fade] *= np.linspace(0.0, 1.0, len(x[start:start + fade]), dtype=np.float32)


def _room_noise(rng, n):
    """A rumble under a band-passed hiss, each swelling slowly, as ventilation and a building
    make: together their spectrum falls off like a voice's long-term one, so only their lack of
    harmonics and of syllables tells them from speech."""
    f = np.maximum(_freqs(n), 1.0)
    rumble_top = rng.uniform(120.0, 400.0)
    rumble = np.fft.irfft(np.fft.rfft(_shaped_noise(rng, n, 2.0, 0.0, rng.uniform(1.0, 10.0)))
                          / np.sqrt(1.0 + (f / rumble_top) ** 4), n)
    low, top = rng.uniform(80.0, 300.0), rng.uniform(2000.0, 8000.0)
    band = (f / low) ** 2 / (1.0 + (f / low) ** 2) / np.sqrt(1.0 + (f / top) ** 4)
    hiss = np.fft.irfft(np.fft.rfft(_shaped_noise(rng, n, 1.0)) * band, n)
    rumble *= np.sqrt(np.mean(hiss ** 2) / (np.mean(rumble ** 2) + 1e-12)
                      * 10 ** (rng.uniform(0.0, 20.0) / 10))
    room = (rumble * _swell(rng, n, rng.uniform(0.5, 3.0), rng.uniform(0.1, 0.5))
            + hiss * _swell(rng, n, rng.uniform(0.5, 3.0), rng.uniform(0.1, 0.5)))
    return room.astype(np.float32)


def make_item(rng, corpus, kind=None, snr_db=None, n=SEGMENT_SAMPLES, train=True,
              level_dbfs=(-50, 0), host_band_probability=0.0, noise_band_probability=0.0,
              noise_band_lowest_top_hz=2000.0, floor_noise_probability=0.0, babble_share=0.0,
              noise_bed_probability=0.0, lead_in_probability=0.0, noise_onset_probability=0.0,
              room_noise_probability=0.0, typing_share=0.0, typing_layer_probability=0.0,
              typing_noise=None, speed_range=0.1, typing_floor_db=keystrokes.FLOOR_DB,
              transient_share=0.0, high_voice_share=0.0, high_voice_keeps_tempo=False,
              noise_alone_share=0.05):
    """One mixture: noisy, clean, the clean speech's bandwidth in Hz (loss above it is masked),
    the noise type index and the SNR. With host_band_probability, that share of the items is
    band-limited as a 44.1 kHz host's audio is (the draw is skipped when 0, keeping the old
    stream). With babble_share, that share of the items has babble for noise, the others any
    type. With noise_band_probability, that share of the noises is band-limited; with
    floor_noise_probability, that share gets a faint white floor (-110 to -75 dBFS, as 16-bit
    files and quiet converters have), which is noise too. With noise_bed_probability, that
    share of the noises gets one or two steady layers (_noise_bed). With lead_in_probability,
    that share of the items holds noise alone for its first 0.2 to 1.2 s (at most half the
    item), as a recording does before the voice starts: the network must learn the noise fast.
    In training, noise_alone_share of the items hold no voice at all.
    With noise_onset_probability, that share starts silent (0.02 to 1 s) and the noise comes in,
    abruptly or over up to 0.3 s, before the voice: a host plays after a stop, a fan switches on.
    Without it, only a voice ever broke a silence, and a noise after one passed for seconds.
    With room_noise_probability, that share of the noises gets a room's rumble and hiss
    (_room_noise) at -5 to +20 dB over it. With typing_share, that share of the items has
    keyboard typing for noise (kind "typing", keystrokes.typing_noise); with
    typing_layer_probability, that share of the other noises gets typing over it at -10 to +10
    dB, its floor typing_floor_db under its peak; with transient_share, that share of the
    typing drawn is transients.transient_noise instead. typing_noise(rng, n) replaces the
    training recipes (the test set's own typing). The
    voice's speed (pitch, formants and tempo together) changes by up to speed_range (0.1: the
    draws of every earlier run); wider ranges reach further from the training voices. With
    high_voice_share, that share of the voices is sped up 1.25 to 2.1 times instead; with
    high_voice_keeps_tempo, those voices are stretched back to their own tempo, pitch and
    formants still up (sped up, syllables are short enough to pass for keystrokes)."""
    speaker = corpus.speakers[rng.integers(len(corpus.speakers))]
    ups = SPEED_UPS if speed_range == 0.1 else range(round(30 * (1 - speed_range)),
                                                     round(30 * (1 + speed_range)) + 1)
    up = ups[rng.integers(len(ups))] if train else 30
    high = train and high_voice_share and rng.random() < high_voice_share
    if high:
        up = HIGH_VOICE_UPS[rng.integers(len(HIGH_VOICE_UPS))]
    clean = speech_segment(rng, corpus, speaker, n, up, keep_tempo=high and high_voice_keeps_tempo)
    cutoff = bandwidth_hz(corpus.rate_hz[speaker]) * 30 / up
    if corpus.extended and rng.random() < REVERB_PROBABILITY:
        clean = _reverberate(rng, clean)  # the target keeps the room: we do not dereverberate
    if train:
        clean = _mic_eq(rng, clean)
    if rng.random() < 0.5:
        clean = clean + _high_band(rng, clean, cutoff)
        cutoff = RATE_HZ / 2
    if kind is None:
        if typing_share and rng.random() < typing_share:
            kind = TYPING
        elif babble_share and rng.random() < babble_share:
            kind = "babble"
        else:
            kind = corpus.noise_types[rng.integers(len(corpus.noise_types))]
    if snr_db is None:
        snr_db = rng.uniform(-5, 30)
        if rng.random() < 0.08:
            snr_db = 60.0  # clean speech: leave it alone

    def make_typing(rng, n):
        if typing_noise:
            return typing_noise(rng, n)
        if transient_share and rng.random() < transient_share:
            return transients.transient_noise(rng, n)
        return keystrokes.typing_noise(rng, n, typing_floor_db)

    if kind == TYPING:
        noise = make_typing(rng, n)
    else:
        noise = noise_segment(rng, corpus, kind, n, speaker)
        if typing_layer_probability and rng.random() < typing_layer_probability:
            typing = make_typing(rng, n)
            noise = noise + typing * np.float32(np.sqrt(
                np.mean(noise ** 2) / (np.mean(typing ** 2) + 1e-12)
                * 10 ** (rng.uniform(-10, 10) / 10)))
    if noise_band_probability and rng.random() < noise_band_probability:
        noise = _band_limited_noise(rng, noise, noise_band_lowest_top_hz)
    if noise_bed_probability and rng.random() < noise_bed_probability:
        noise = _noise_bed(rng, corpus, noise, n, speaker, noise_band_lowest_top_hz)
    if room_noise_probability and rng.random() < room_noise_probability:
        room = _room_noise(rng, n)
        noise = noise + room * np.float32(np.sqrt(
            np.mean(noise ** 2) / (np.mean(room ** 2) + 1e-12) * 10 ** (rng.uniform(-5, 20) / 10)))
    ps = _active_power(clean)
    pn = np.mean(noise ** 2) + 1e-12
    noise *= np.sqrt(ps / pn * 10 ** (-snr_db / 10))
    if train and rng.random() < noise_alone_share:
        clean[:] = 0.0  # noise alone
    if lead_in_probability and rng.random() < lead_in_probability:
        start = int(rng.uniform(0.2, min(1.2, n / RATE_HZ / 2)) * RATE_HZ)
        _fade_in(clean, start, RATE_HZ // 100)
    if noise_onset_probability and rng.random() < noise_onset_probability:
        start = int(rng.uniform(0.02, min(1.0, n / RATE_HZ / 2)) * RATE_HZ)
        ramp = int(rng.uniform(0.0, 0.3) * RATE_HZ)
        _fade_in(noise, start, ramp)
        _fade_in(clean, start + int(rng.uniform(0.0, 0.5) * RATE_HZ), RATE_HZ // 100)
    # Speech RMS from -50 to 0 dBFS: quiet microphones up to peaks of about +12 dBFS.
    level = 10 ** (rng.uniform(*level_dbfs) / 20) / np.sqrt(ps)
    clean *= level
    noise *= level
    if floor_noise_probability and rng.random() < floor_noise_probability:
        floor_rms = 10 ** (rng.uniform(-110.0, -75.0) / 20)
        noise = noise + (floor_rms * rng.standard_normal(n)).astype(np.float32)
    if host_band_probability and rng.random() < host_band_probability:
        (clean, noise), top = _host_band_limit(rng, [clean, noise])
        cutoff = min(cutoff, top)
    return (clean + noise).astype(np.float32), clean.astype(np.float32), np.float32(cutoff), \
        LABELLED_NOISE_TYPES.index(kind), np.float32(snr_db)


def batch(rng, corpus, size, n=SEGMENT_SAMPLES, **augmentations):
    """size items of make_item, with its augmentation keywords."""
    items = [make_item(rng, corpus, n=n, **augmentations) for _ in range(size)]
    return [np.stack([it[k] for it in items]) for k in range(5)]


def fixed_set(corpus, count, seed, kinds=None, n=SEGMENT_SAMPLES, **augmentations):
    """A balanced set of mixtures of n samples: every noise type (of kinds, default the
    corpus's) at every evaluation SNR, in turn."""
    rng = np.random.default_rng(seed)
    kinds = kinds or corpus.noise_types
    items = []
    for i in range(count):
        kind = kinds[i % len(kinds)]
        snr = EVAL_SNRS_DB[(i // len(kinds)) % len(EVAL_SNRS_DB)]
        # The validation set was drawn with speech from -45 to -15 dBFS; kept so that it stays
        # the same set.
        items.append(make_item(rng, corpus, kind, float(snr), n=n, train=False,
                               level_dbfs=(-45, -15), **augmentations))
    keys = ("noisy", "clean", "cutoff_hz", "noise_type", "snr_db")
    return {k: np.stack([it[j] for it in items]) for j, k in enumerate(keys)}
