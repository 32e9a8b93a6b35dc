#!/usr/bin/python3
"""Fetches the training sources from Debian, unpacks them and builds the corpus.

Steps, each skipped when its output already exists:
  1. `apt-get download` the packages below into CACHE/debs (never installed);
  2. `dpkg-deb -x` each into CACHE/root/PACKAGE;
  3. decode every clip with sox (WAV and GSM, all 8 kHz here) and write CACHE/corpus.npz:
     speech per speaker and music, 16-bit at 8 kHz, split into train/val/test;
  4. write the fixed validation mixtures CACHE/val_mixes.npz (seeded).

The test speaker (it-menardi) and one music piece never reach training or validation.
Reserved for independent evaluation and never fetched here: asterisk-core-sounds-en/-fr/-it,
alsa-utils' sounds and espeak-ng speech.

With --extended it builds CACHE/corpus_v2.npz and CACHE/val_mixes_v2.npz beside them (the
first two files are left as they are): the same recordings, plus Flite's and Festival's voices
speaking sentences of the Debian Reference at their own rates (8, 16 or 32 kHz; the speaker slt
held out for test), recorded ambient and mechanical noise from game data, and
CACHE/fullband_speech.npz, recorded 44.1 kHz voices for fullband_check.py that never reach
training or validation.

With --more-voices it builds CACHE/corpus_v3.npz beside them: corpus_v2.npz's arrays unchanged
(every clip where it was, so val_mixes_v2.npz still draws no training clip), with more Festival
voices (Catalan, Czech, Russian, Finnish, Hindi) appended to train and validation.

With --recorded-voices it builds CACHE/corpus_v4.npz the same way from corpus_v3.npz: recorded
words, letters and syllables of educational games in twenty-odd languages, one speaker per
game and language, each clip kept only when its floor lies well below its voice.
"""
import argparse
import gettext
import gzip
import hashlib
import os
import re
import subprocess
import sys
import zlib

import numpy as np

import mixing
import typing_transfer

SPEECH_PACKAGES = {
    # package: speaker name
    "asterisk-core-sounds-es-wav": "es-mx-allison",
    "asterisk-core-sounds-ru-wav": "ru-ivrvoice",
    "asterisk-prompt-es-co": "es-co",
    "asterisk-prompt-fr-armelle": "fr-armelle",
    "asterisk-prompt-it-menardi-wav": "it-menardi",
}
MUSIC_PACKAGE = "asterisk-moh-opsound-wav"
TEST_SPEAKERS = {"it-menardi"}
TEST_MUSIC = "reno_project-system"
VAL_FRACTION = 0.08
SOURCE_RATE_HZ = 8000

FLITE_PACKAGES = ("flite", "libflite1")
TEXT_PACKAGE = "debian-reference-en"
TEXT_FILE = "usr/share/debian-reference/debian-reference.en.txt.gz"
FLITE_VOICES = {"kal": 8000, "kal16": 16000, "awb": 16000, "rms": 16000, "slt": 16000}
# Festival runs from one unpacked tree of these packages; voice: (package, rate in Hz).
FESTIVAL_PACKAGES = ("festival", "libestools2.5", "festlex-cmu", "festlex-poslex")
FESTIVAL_VOICES = {"kal_diphone": ("festvox-kallpc16k", 16000),
                   "ked_diphone": ("festvox-kdlpc16k", 16000),
                   "cmu_us_slt_arctic_hts": ("festvox-us-slt-hts", 32000)}
# slt is one speaker in both engines: held out whole.
EXTENDED_TEST_SPEAKERS = {"it-menardi", "flite-slt", "festival-cmu_us_slt_arctic_hts"}
SENTENCES_PER_VOICE = 400
# Sounds of machines, traffic, fire, water, wind and animals; the other lincity sounds hold
# voices (homes, schools, markets, crowds), alarms or interface clicks.
AMBIENT_SOURCES = {
    "lincity-ng-data": re.compile(
        r"(Blacksmith|CoalMine|DirtTrack|Farm|Fire|FireWasteland|Green|Harbor|IndustryHigh|"
        r"IndustryLight|Mill|OreMine|OrganicFarm|ParklandLake|ParklandPlane|Pottery|PowerCoal"
        r"\w*|PowerSolar|RailTrain|Recycle|Rocket|RocketTakeoff|Substation|Tip|TraficHigh|"
        r"TraficLow|Water|WindMill|WindMillHTech)\d*\.wav"),
    "extremetuxracer-data": re.compile(r"\w+_slide\.wav"),
}
# --unseen-val: one recorded and one synthetic voice, both women as the test speakers are,
# at 8 and 32 kHz; training with the set leaves them out.
UNSEEN_VAL_SPEAKERS = ("fr-armelle", "festival-czech_dita")
UNSEEN_VAL_SEED = 13
UNSEEN_TYPING_ITEMS = 100
UNSEEN_TYPING_SEED = 14
# The same voices in mixtures of 6 s (the test set's length): a second, larger draw for
# choosing among checkpoints whose 3 s figures lie within their noise, and long enough to show
# what the start of a clip costs (runtime_check.py --skip-seconds 0).
UNSEEN_LONG_SEED = 15
UNSEEN_LONG_SECONDS = 6
# --more-voices: Festival voices of other languages, unpacked with their language's packages
# into a tree of their own. voice: (package, rate kept in the corpus, text). Each keeps its own
# band; Finnish (22.05 kHz) and czech_ph (44.1 kHz) are resampled up to the next multiple of
# 8 kHz, which mixing needs. Voices without a prose text of their language in Debian read the
# English sentences: the voice is the point, not the words.
# The Hindi voice's front end leans on settings the default (kal) voice makes at start-up.
MORE_FESTIVAL_PACKAGES = ("festival-ca", "festival-czech",
                          "festvox-suopuhe-common", "festival-hi", "festvox-kallpc16k")
# Left out: the Italian voices (festvox-italp16k, -itapc16k) and Finnish lj (festvox-suopuhe-lj),
# whose LPC resynthesis overflows 16 bits and wraps around in nearly every sentence.
MORE_VOICES = {"upc_ca_ona_hts": ("festvox-ca-ona-hts", 16000, "en"),
               "czech_dita": ("festvox-czech-dita", 32000, "en"),
               "czech_krb": ("festvox-czech-krb", 32000, "en"),
               "czech_machac": ("festvox-czech-machac", 32000, "en"),
               "czech_ph": ("festvox-czech-ph", 48000, "en"),
               "msu_ru_nsh_clunits": ("festvox-ru", 16000, "en"),
               "hy_fi_mv_diphone": ("festvox-suopuhe-mv", 24000, "en"),
               # festvox-mr-nsk and -te-nsk hold the same diphones (one speaker): not again.
               "hindi_NSK_diphone": ("festvox-hi-nsk", 16000, "hi")}
# The voice reads Devanagari only (Latin letters crash it): Hindi names of countries and
# languages, eight to a line.
HINDI_TEXT_PACKAGE = "iso-codes"
HINDI_TEXT_FILES = ("iso_3166-1.mo", "iso_639-2.mo", "iso_639-3.mo")

# Some voices reach full scale: a clip with this many samples at it is left out, and so is one
# whose synthesis wrapped around (a step between two samples of more than half the range).
CLIPPED_SAMPLES = 3
AMBIENT_MIN_SECONDS = 1.0
AMBIENT_TEST_FRACTION = 0.2
FULLBAND_PACKAGE = "hedgewars-data"
FULLBAND_DIR = "usr/share/games/hedgewars/Data/Sounds/voices"
# Recorded voice actors (the Robot voice is processed); 44.1 kHz Vorbis.
FULLBAND_VOICES = ("Default", "British", "Classic", "Mobster", "Pirate", "Surfer", "Singer")
# --recorded-voices: package: folder whose subfolders each hold one language's speaker.
RECORDED_VOICES = {"klettres-data": "usr/share/klettres",
                   "ktuberling-data": "usr/share/ktuberling/sounds"}
# A clip's quietest frames (10th percentile, 20 ms) must lie this far below its loudest (99th):
# a room's hiss in a target teaches the network to keep hiss.
RECORDED_MIN_RANGE_DB = 50.0
RECORDED_MIN_CLIPS = 20  # a language with fewer clean clips is left out


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


# Kept for an independent evaluation: no package of these names is ever fetched for training.
RESERVED_PREFIXES = ("asterisk-core-sounds-en", "asterisk-core-sounds-fr",
                     "asterisk-core-sounds-it", "alsa-utils", "espeak")


def fetch(cache, wanted, members=None):
    """apt-get download the wanted packages into CACHE/debs (never installed) and unpack each
    into CACHE/root/PACKAGE; members maps a package to the only paths (tar wildcards) to unpack."""
    reserved = [p for p in wanted if p.startswith(RESERVED_PREFIXES)]
    if reserved:
        raise SystemExit(f"prepare_data: {reserved} are reserved for evaluation, never for training")
    members = members or {}
    debs = os.path.join(cache, "debs")
    os.makedirs(debs, exist_ok=True)
    have = {f.split("_")[0] for f in os.listdir(debs) if f.endswith(".deb")}
    todo = [p for p in wanted if p not in have]
    if todo:
        run(["apt-get", "download"] + todo, cwd=debs)
    for f in sorted(os.listdir(debs)):
        name = f.split("_")[0]
        dest = os.path.join(cache, "root", name)
        if name not in wanted or os.path.isdir(dest):
            continue
        os.makedirs(dest + ".tmp", exist_ok=True)
        if name in members:
            tar = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", os.path.join(debs, f)],
                                   stdout=subprocess.PIPE)
            run(["tar", "-x", "-C", dest + ".tmp", "--wildcards"] + list(members[name]),
                stdin=tar.stdout)
            if tar.wait():
                raise SystemExit(f"prepare_data: dpkg-deb failed on {f}")
        else:
            run(["dpkg-deb", "-x", os.path.join(debs, f), dest + ".tmp"])
        os.replace(dest + ".tmp", dest)


def decode(path, rate_hz=SOURCE_RATE_HZ):
    """Returns the clip as int16 at rate_hz (None: its own rate), mono. -D: no dither, so that
    a clip decodes to the same samples every time (and a recording found twice is seen as one)."""
    rate = ["-r", str(rate_hz)] if rate_hz else []
    out = run(["sox", "-D", path, "-t", "raw", "-e", "signed", "-b", "16", "-c", "1"] + rate + ["-"],
              capture_output=True).stdout
    return np.frombuffer(out, dtype="<i2").copy()


def rate_of(path):
    return int(run(["soxi", "-r", path], capture_output=True, text=True).stdout)


def clips_of(root):
    found = []
    for d, _, files in os.walk(root):
        if "silence" in d.split(os.sep):
            continue
        for f in files:
            if f.endswith((".wav", ".gsm")):
                found.append(os.path.join(d, f))
    return sorted(found)


def is_val(path):
    # A stable split by file name, independent of the seed and of the file order.
    return name_in_val(os.path.basename(path))


def name_in_val(name, fraction=VAL_FRACTION):
    h = int(hashlib.sha1(name.encode()).hexdigest()[:8], 16)
    return h / 0xFFFFFFFF < fraction


def add_speech(splits, speaker, paths, test_speakers, rate_hz=SOURCE_RATE_HZ):
    for path in paths:
        audio = decode(path, rate_hz)
        if len(audio) < (rate_hz or SOURCE_RATE_HZ) // 2:
            continue
        split = "test" if speaker in test_speakers else ("val" if is_val(path) else "train")
        splits[split]["audio"].append(audio)
        splits[split]["speaker"].append(speaker)


def packed(prefix, clips):
    lengths = np.array([len(a) for a in clips], dtype=np.int64)
    return {f"{prefix}_audio": np.concatenate(clips),
            f"{prefix}_offsets": np.concatenate([[0], np.cumsum(lengths)])}


def speech_arrays(splits, rates=None):
    arrays = {}
    for split, d in splits.items():
        arrays.update(packed(split, d["audio"]))
        arrays[f"{split}_speaker"] = np.array(d["speaker"])
        lengths = np.array([len(a) for a in d["audio"]], dtype=np.int64)
        if rates is None:
            print(f"{split}: {len(lengths)} clips, "
                  f"{lengths.sum() / SOURCE_RATE_HZ / 3600:.2f} h, "
                  f"speakers {sorted(set(d['speaker']))}")
            continue
        seconds = {}
        for a, s in zip(d["audio"], d["speaker"]):
            seconds[s] = seconds.get(s, 0.0) + len(a) / rates[s]
        print(f"{split}: {len(lengths)} clips, {sum(seconds.values()) / 3600:.2f} h: " +
              ", ".join(f"{s} ({rates[s] // 1000} kHz) {t / 3600:.2f} h"
                        for s, t in sorted(seconds.items())))
    return arrays


def music_arrays(cache):
    music = {s: [] for s in ("train", "test")}
    for path in clips_of(os.path.join(cache, "root", MUSIC_PACKAGE)):
        music["test" if TEST_MUSIC in path else "train"].append(decode(path))
    arrays = {}
    for split, pieces in music.items():
        arrays[f"music_{split}"] = np.concatenate(pieces)
        print(f"music {split}: {len(pieces)} pieces, "
              f"{sum(map(len, pieces)) / SOURCE_RATE_HZ / 60:.1f} min")
    return arrays


def build_corpus(cache):
    splits = {s: {"audio": [], "speaker": []} for s in ("train", "val", "test")}
    for pkg, speaker in SPEECH_PACKAGES.items():
        add_speech(splits, speaker, clips_of(os.path.join(cache, "root", pkg)), TEST_SPEAKERS)
    arrays = speech_arrays(splits)
    arrays.update(music_arrays(cache))
    np.savez(os.path.join(cache, "corpus.npz"), **arrays)


def sentences(cache):
    """Plain prose sentences of 6 to 30 words from the Debian Reference, sorted and unique."""
    with gzip.open(os.path.join(cache, "root", TEXT_PACKAGE, TEXT_FILE), "rt") as f:
        text = f.read()
    found = set()
    for para in re.split(r"\n\s*\n", text):
        para = " ".join(para.split())
        for s in re.split(r"(?<=[.!?])\s+(?=[A-Z])", para):
            if (6 <= len(s.split()) <= 30 and s[-1] in ".!?"
                    and re.fullmatch(r"[A-Za-z][A-Za-z ,;:'()!?.-]*", s)):
                found.add(s)
    return sorted(found)


def hindi_lines(cache, count=1000, words=8):
    """count lines of `words` Hindi names each (seeded), from iso-codes' translations."""
    folder = os.path.join(cache, "root", HINDI_TEXT_PACKAGE, "usr", "share", "locale", "hi",
                          "LC_MESSAGES")
    names = set()
    for name in HINDI_TEXT_FILES:
        with open(os.path.join(folder, name), "rb") as f:
            catalog = gettext.GNUTranslations(f)._catalog
        names |= {v for k, v in catalog.items() if k and re.fullmatch("[\u0900-\u097f ]+", v)}
    names = sorted(names)
    rng = np.random.default_rng(0)
    return [" ".join(names[j] for j in rng.choice(len(names), words, replace=False))
            for _ in range(count)]


def chosen_sentences(text, voice):
    """The indices of the sentences this voice speaks: its own seeded choice."""
    rng = np.random.default_rng(zlib.crc32(voice.encode()))
    return sorted(rng.choice(len(text), SENTENCES_PER_VOICE, replace=False))


def synthesize_flite(cache):
    """Each voice speaks its own seeded choice of sentences; returns {voice: [wav paths]}."""
    root = os.path.join(cache, "root")
    env = dict(os.environ, LD_LIBRARY_PATH=os.path.join(root, "libflite1", "usr", "lib",
                                                         "x86_64-linux-gnu"))
    flite = os.path.join(root, "flite", "usr", "bin", "flite")
    text = sentences(cache)
    out = {}
    for voice in FLITE_VOICES:
        chosen = chosen_sentences(text, voice)
        folder = os.path.join(cache, "flite", voice)
        os.makedirs(folder, exist_ok=True)
        out[voice] = []
        for i in chosen:
            path = os.path.join(folder, f"{voice}_{i:05d}.wav")
            if not os.path.exists(path):
                run(["nice", "-n", "19", flite, "-voice", voice, "-t", text[i], "-o", path],
                    env=env)
            out[voice].append(path)
    print(f"flite: {len(text)} sentences, {SENTENCES_PER_VOICE} per voice")
    return out


def festival_tree(cache, name="festival-root", wanted=None):
    """Festival and its voices unpacked together, so that it finds them beside its own files."""
    tree = os.path.join(cache, name)
    if not os.path.isdir(tree):
        debs = os.path.join(cache, "debs")
        if wanted is None:
            wanted = set(FESTIVAL_PACKAGES) | {p for p, _ in FESTIVAL_VOICES.values()}
        os.makedirs(tree + ".tmp", exist_ok=True)
        for f in sorted(os.listdir(debs)):
            if f.split("_")[0] in wanted:
                run(["dpkg-deb", "-x", os.path.join(debs, f), tree + ".tmp"])
        os.replace(tree + ".tmp", tree)
    return tree


def synthesize_festival(cache):
    """As synthesize_flite, one Festival process per voice; returns {voice: [wav paths]}."""
    tree = festival_tree(cache)
    lib = os.path.join(tree, "usr", "share", "festival") + "/"
    env = dict(os.environ, LD_LIBRARY_PATH=os.path.join(tree, "usr", "lib", "x86_64-linux-gnu"))
    text = sentences(cache)
    out = {}
    for voice in FESTIVAL_VOICES:
        chosen = chosen_sentences(text, voice)
        folder = os.path.join(cache, "festival", voice)
        os.makedirs(folder, exist_ok=True)
        paths = [os.path.join(folder, f"{voice}_{i:05d}.wav") for i in chosen]
        script = os.path.join(folder, "say.scm")
        with open(script, "w") as f:
            for i, path in zip(chosen, paths):
                if not os.path.exists(path):
                    f.write(f'(utt.save.wave (utt.synth (Utterance Text "{text[i]}")) '
                            f'"{path}.tmp" \'riff)\n(system "mv {path}.tmp {path}")\n')
        # The packaged binary looks for its files in /usr/share/festival: -q skips that, and
        # the tree's init.scm is loaded once libdir points into it.
        run(["nice", "-n", "19", os.path.join(tree, "usr", "bin", "festival"), "-q", "-b",
             f'(set! libdir "{lib}")', f'(set! datadir "{lib}")', f'(load "{lib}init.scm")',
             f"(voice_{voice})", script], env=env)
        out[voice] = paths
    return out


def more_packages():
    return (list(FESTIVAL_PACKAGES) + list(MORE_FESTIVAL_PACKAGES) +
            [p for p, _, _ in MORE_VOICES.values()])


def voice_setup(lib, voice):
    """Scheme run before a voice is selected, its defvars made first override the voice's own:
    the Czech voices name their unit index by an absolute /usr/share path, and raise the
    synthesised wave by 1.8, which clips it at full scale."""
    if voice.startswith("czech_"):
        short = voice[len("czech_"):]
        return (f'(begin (defvar czech-volume-scale 1.0) (defvar czech-{short}-unisyn-index '
                f'"{lib}voices/czech/{voice}/group/{short}.group"))')
    return "(set! hushwell-voice-setup t)"  # festival -b takes a bare word for a file name


def synthesize_more(cache):
    """As synthesize_festival, for MORE_VOICES. A sentence that makes Festival fail (or crash) is
    marked and skipped; returns {voice: [wav paths]}."""
    tree = festival_tree(cache, "festival-root-v3", set(more_packages()))
    lib = os.path.join(tree, "usr", "share", "festival") + "/"
    env = dict(os.environ, LD_LIBRARY_PATH=os.path.join(tree, "usr", "lib", "x86_64-linux-gnu"))
    texts = {"en": sentences(cache), "hi": hindi_lines(cache)}
    out = {}
    for voice, (_, _, lang) in MORE_VOICES.items():
        text = texts[lang]
        chosen = chosen_sentences(text, voice)
        folder = os.path.join(cache, "festival-v3", voice)
        os.makedirs(folder, exist_ok=True)
        paths = [os.path.join(folder, f"{voice}_{i:05d}.wav") for i in chosen]
        before = None
        while True:
            todo = [(i, p) for i, p in zip(chosen, paths)
                    if not os.path.exists(p) and not os.path.exists(p + ".failed")]
            if not todo or len(todo) == before:
                break  # all done, or a failure before the first sentence: no progress
            before = len(todo)
            script = os.path.join(folder, "say.scm")
            with open(script, "w", encoding="utf-8") as f:
                for i, path in todo:
                    f.write(f'(system "touch {path}.failed")\n'
                            f'(utt.save.wave (utt.synth (Utterance Text "{text[i]}")) '
                            f'"{path}.tmp" \'riff)\n'
                            f'(system "mv {path}.tmp {path} && rm {path}.failed")\n')
            # cwd: festival-czech looks for its lexicon in "." before /usr/share/festival.
            done = subprocess.run(
                ["nice", "-n", "10", os.path.join(tree, "usr", "bin", "festival"), "-q", "-b",
                 f'(set! libdir "{lib}")', f'(set! datadir "{lib}")', f'(load "{lib}init.scm")',
                 voice_setup(lib, voice), f"(voice_{voice})", script],
                env=env, cwd=lib, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if done.returncode == 0:
                break
        out[voice] = [p for p in paths if os.path.exists(p)]
        print(f"festival {voice}: {len(out[voice])} of {len(paths)} sentences synthesised")
    return out


def unclipped(audio):
    audio = audio.astype(np.int32)
    return (np.count_nonzero(np.abs(audio) >= 32766) < CLIPPED_SAMPLES
            and not np.any(np.abs(np.diff(audio)) > 32768))


def sound(path):
    return unclipped(decode(path, None))


def corpus_rates(base):
    return {str(n): int(r) for n, r in zip(base["speaker_names"], base["speaker_rate_hz"])}


def build_more_voices_corpus(cache, path):
    """corpus_v2.npz's arrays as they are, with MORE_VOICES' clips after them in train and val."""
    base = dict(np.load(os.path.join(cache, "corpus_v2.npz")))
    rates = corpus_rates(base)
    added = {s: {"audio": [], "speaker": []} for s in ("train", "val", "test")}
    for voice, paths in synthesize_more(cache).items():
        speaker = f"festival-{voice}"
        rate = MORE_VOICES[voice][1]
        kept = [p for p in paths if sound(p)]
        print(f"  {speaker}: {len(paths) - len(kept)} clipped or wrapped clips left out")
        add_speech(added, speaker, kept, EXTENDED_TEST_SPEAKERS, rate)
        rates[speaker] = rate
    save_appended(base, added, rates, path)


def level_range_db(audio, rate_hz):
    """How far (dB) a clip's quietest 20 ms frames (10th percentile) lie below its loudest (99th):
    the room's floor against the voice. Digital silence is left out of the count."""
    n = rate_hz // 50
    frames = audio[:len(audio) // n * n].astype(np.float64).reshape(-1, n) / 32768.0
    energy = 10 * np.log10(np.mean(frames ** 2, axis=1) + 1e-12)
    energy = energy[energy > -110]
    if len(energy) < 10:
        return 0.0
    return float(np.percentile(energy, 99) - np.percentile(energy, 10))


def top_hz(clips, rate_hz, below_db=70.0):
    """The highest frequency the voice reaches: where the loud frames' long-term spectrum,
    smoothed over about 250 Hz, last comes within below_db of its peak. A recording made at a
    low rate and raised later has nothing above its old band."""
    n = 1024
    power = np.zeros(n // 2 + 1)
    for a in clips:
        x = a[:len(a) // n * n].astype(np.float64).reshape(-1, n)
        if not len(x):
            continue
        e = np.mean(x ** 2, axis=1)
        loud = x[e >= np.percentile(e, 50)]
        power += np.sum(np.abs(np.fft.rfft(loud * np.hanning(n), axis=1)) ** 2, axis=0)
    width = max(1, int(250 * n / rate_hz))
    smooth = np.convolve(power, np.ones(width) / width, mode="same")
    above = np.nonzero(smooth > smooth.max() * 10 ** (-below_db / 10))[0]
    return float(above[-1] * rate_hz / n)


def band_rate_hz(top, native_hz):
    """The highest multiple of 8 kHz (at most 48 kHz, at most the recording's own rate raised to
    such a multiple) whose loss band (0.475 x the rate) the voice still fills."""
    ceiling = min(48000, -(-native_hz // SOURCE_RATE_HZ) * SOURCE_RATE_HZ)
    per_step = mixing.bandwidth_hz(SOURCE_RATE_HZ)
    return int(max(SOURCE_RATE_HZ, min(ceiling, SOURCE_RATE_HZ * int(top // per_step))))


def recorded_voices(cache):
    """{speaker: (rate, [(name, int16 clip)])} of RECORDED_VOICES: clean, unclipped clips of at
    least half a second, each recording once (some languages share their files)."""
    seen, voices = set(), {}
    for pkg, folder in RECORDED_VOICES.items():
        base = os.path.join(cache, "root", pkg, folder)
        game = pkg.split("-")[0]
        for lang in sorted(os.listdir(base)):
            paths = sorted(os.path.join(d, f) for d, _, files in os.walk(os.path.join(base, lang))
                           for f in files if f.endswith((".ogg", ".wav")))
            if not paths:
                continue
            native = max(rate_of(p) for p in paths)
            kept = []
            for p in paths:
                audio = decode(p, native)
                key = hashlib.sha1(audio.tobytes()).digest()
                if key in seen:
                    continue
                seen.add(key)
                if (len(audio) >= native // 2 and unclipped(audio)
                        and level_range_db(audio, native) >= RECORDED_MIN_RANGE_DB):
                    kept.append((p, audio))
            speaker = f"{game}-{lang}"
            if len(kept) < RECORDED_MIN_CLIPS:
                print(f"  {speaker}: {len(kept)} clean clips of {len(paths)}, left out")
                continue
            rate = band_rate_hz(top_hz([a for _, a in kept], native), native)
            voices[speaker] = (rate, [(f"{speaker}/{os.path.relpath(p, base)}", decode(p, rate))
                                      for p, _ in kept])
            print(f"  {speaker}: {len(kept)} clean clips of {len(paths)}, {rate // 1000} kHz")
    return voices


def build_recorded_voices_corpus(cache, path):
    """corpus_v3.npz's arrays as they are, with the recorded voices after them in train and val."""
    base = dict(np.load(os.path.join(cache, "corpus_v3.npz")))
    rates = corpus_rates(base)
    added = {s: {"audio": [], "speaker": []} for s in ("train", "val", "test")}
    for speaker, (rate, clips) in recorded_voices(cache).items():
        for name, audio in clips:
            # By speaker and file: a word's file name recurs in every language.
            split = "val" if name_in_val(name) else "train"
            added[split]["audio"].append(audio)
            added[split]["speaker"].append(speaker)
        rates[speaker] = rate
    save_appended(base, added, rates, path)


def save_appended(base, added, rates, path):
    """Writes base's arrays with the added clips after each split's own, so that every earlier
    clip keeps its offset (validation sets drawn from base stay valid)."""
    arrays = dict(base)
    for split, d in added.items():
        if not d["audio"]:
            continue
        old = base[f"{split}_offsets"]
        lengths = np.array([len(a) for a in d["audio"]], dtype=np.int64)
        arrays[f"{split}_audio"] = np.concatenate([base[f"{split}_audio"]] + d["audio"])
        arrays[f"{split}_offsets"] = np.concatenate([old, old[-1] + np.cumsum(lengths)])
        arrays[f"{split}_speaker"] = np.concatenate([base[f"{split}_speaker"],
                                                     np.array(d["speaker"])])
    arrays["speaker_names"] = np.array(sorted(rates))
    arrays["speaker_rate_hz"] = np.array([rates[s] for s in sorted(rates)], dtype=np.int64)
    for split in ("train", "val", "test"):
        seconds = {}
        o = arrays[f"{split}_offsets"]
        for k, s in enumerate(arrays[f"{split}_speaker"]):
            seconds[str(s)] = seconds.get(str(s), 0.0) + (o[k + 1] - o[k]) / rates[str(s)]
        print(f"{split}: {len(o) - 1} clips, {sum(seconds.values()) / 3600:.2f} h: " +
              ", ".join(f"{s} ({rates[s] / 1000:g} kHz) {t / 3600:.2f} h"
                        for s, t in sorted(seconds.items())))
    with open(path + ".tmp", "wb") as f:
        np.savez(f, **arrays)
    os.replace(path + ".tmp", path)


def ambient_arrays(cache):
    clips = {s: {"audio": [], "rate": []} for s in ("train", "test")}
    for pkg, keep in AMBIENT_SOURCES.items():
        for path in clips_of(os.path.join(cache, "root", pkg)):
            if not keep.fullmatch(os.path.basename(path)):
                continue
            rate = rate_of(path)
            audio = decode(path, None)
            if len(audio) < AMBIENT_MIN_SECONDS * rate:
                continue
            h = int(hashlib.sha1(os.path.basename(path).encode()).hexdigest()[8:16], 16)
            split = "test" if h / 0xFFFFFFFF < AMBIENT_TEST_FRACTION else "train"
            clips[split]["audio"].append(audio)
            clips[split]["rate"].append(rate)
    arrays = {}
    for split, d in clips.items():
        arrays.update(packed(f"ambient_{split}", d["audio"]))
        arrays[f"ambient_{split}_rate_hz"] = np.array(d["rate"], dtype=np.int64)
        seconds = sum(len(a) / r for a, r in zip(d["audio"], d["rate"]))
        print(f"ambient {split}: {len(d['rate'])} clips, {seconds / 60:.1f} min")
    return arrays


def build_extended_corpus(cache, path):
    splits = {s: {"audio": [], "speaker": []} for s in ("train", "val", "test")}
    rates = {}
    for pkg, speaker in SPEECH_PACKAGES.items():
        add_speech(splits, speaker, clips_of(os.path.join(cache, "root", pkg)),
                   EXTENDED_TEST_SPEAKERS)
        rates[speaker] = SOURCE_RATE_HZ
    for voice, paths in synthesize_flite(cache).items():
        speaker = f"flite-{voice}"
        add_speech(splits, speaker, paths, EXTENDED_TEST_SPEAKERS, None)
        rates[speaker] = FLITE_VOICES[voice]
    for voice, paths in synthesize_festival(cache).items():
        speaker = f"festival-{voice}"
        add_speech(splits, speaker, paths, EXTENDED_TEST_SPEAKERS, None)
        rates[speaker] = FESTIVAL_VOICES[voice][1]
    arrays = speech_arrays(splits, rates)
    arrays["speaker_names"] = np.array(sorted(rates))
    arrays["speaker_rate_hz"] = np.array([rates[s] for s in sorted(rates)], dtype=np.int64)
    arrays.update(music_arrays(cache))
    arrays.update(ambient_arrays(cache))
    np.savez(path, **arrays)


def build_fullband(cache, path):
    clips, voices = [], []
    for voice in FULLBAND_VOICES:
        folder = os.path.join(cache, "root", FULLBAND_PACKAGE, FULLBAND_DIR, voice)
        for f in sorted(os.listdir(folder)):
            audio = decode(os.path.join(folder, f), 48000)
            if len(audio) >= 48000 // 4:
                clips.append(audio)
                voices.append(voice)
    arrays = packed("speech", clips)
    arrays["voice"] = np.array(voices)
    np.savez(path, **arrays)
    print(f"full-band speech: {len(clips)} clips, "
          f"{sum(map(len, clips)) / 48000 / 60:.1f} min at 48 kHz")


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cache", default="/var/cache/hushwell-training")
    ap.add_argument("--seed", type=int, default=12)
    ap.add_argument("--val-items", type=int, default=192)
    ap.add_argument("--extended", action="store_true",
                    help="also build corpus_v2.npz, val_mixes_v2.npz and fullband_speech.npz")
    ap.add_argument("--extended-val-items", type=int, default=180,
                    help="validation mixtures of the extended set (9 noise types x 5 SNRs x 4)")
    ap.add_argument("--more-voices", action="store_true",
                    help="also build corpus_v3.npz: corpus_v2.npz and more Festival voices")
    ap.add_argument("--recorded-voices", action="store_true",
                    help="also build corpus_v4.npz: corpus_v3.npz and recorded voices of "
                         "educational games")
    ap.add_argument("--unseen-val", action="store_true",
                    help="also build val_unseen_v3.npz: mixtures of speakers that training on "
                         "corpus_v3.npz with --unseen-val then leaves out")
    args = ap.parse_args()
    fetch(args.cache, list(SPEECH_PACKAGES) + [MUSIC_PACKAGE])
    corpus_path = os.path.join(args.cache, "corpus.npz")
    if not os.path.exists(corpus_path):
        build_corpus(args.cache)
    val_path = os.path.join(args.cache, "val_mixes.npz")
    if not os.path.exists(val_path):
        corpus = mixing.Corpus(corpus_path, "val", music_split="train")
        mixes = mixing.fixed_set(corpus, args.val_items, args.seed)
        np.savez(val_path, **mixes)
        print(f"validation: {args.val_items} mixtures of {mixing.SEGMENT_SAMPLES / 48000:.0f} s")
    if args.extended or args.more_voices or args.recorded_voices:
        build_extended(args)
    if args.more_voices or args.recorded_voices:
        fetch(args.cache, more_packages() + [HINDI_TEXT_PACKAGE])
        path = os.path.join(args.cache, "corpus_v3.npz")
        if not os.path.exists(path):
            build_more_voices_corpus(args.cache, path)
    if args.recorded_voices:
        fetch(args.cache, list(RECORDED_VOICES))
        path = os.path.join(args.cache, "corpus_v4.npz")
        if not os.path.exists(path):
            build_recorded_voices_corpus(args.cache, path)
    if args.unseen_val:
        build_unseen_val(args)
    return 0


def build_unseen_val(args):
    """Validation mixtures of speakers that no training with this set sees (train.py leaves the
    set's speakers out): the other sets measure known voices, this one a new voice, as the test
    set and the users do. Babble comes from the other speakers' validation files. Beside them,
    the same voices under typing of recipes that training never uses (typing_transfer.py): a
    new keyboard, as the test set's typing is."""
    path = os.path.join(args.cache, "val_unseen_v3.npz")
    typing_path = os.path.join(args.cache, "val_typing_unseen_v3.npz")
    long_path = os.path.join(args.cache, "val_unseen_long6.npz")
    if all(os.path.exists(p) for p in (path, typing_path, long_path)):
        return
    corpus_path = os.path.join(args.cache, "corpus_v3.npz")
    corpus = mixing.Corpus(corpus_path, "train", music_split="train",
                           only_speakers=UNSEEN_VAL_SPEAKERS)
    corpus.babble = mixing.Corpus(corpus_path, "val", music_split="train",
                                  exclude_speakers=UNSEEN_VAL_SPEAKERS)
    long_samples = UNSEEN_LONG_SECONDS * mixing.RATE_HZ
    for out, count, kinds, seed, n, what in (
            (path, args.extended_val_items, None, UNSEEN_VAL_SEED, mixing.SEGMENT_SAMPLES,
             "mixtures"),
            (typing_path, UNSEEN_TYPING_ITEMS, (mixing.TYPING,), UNSEEN_TYPING_SEED,
             mixing.SEGMENT_SAMPLES, "mixtures with typing of recipes training never uses"),
            (long_path, args.extended_val_items, None, UNSEEN_LONG_SEED, long_samples,
             f"mixtures of {UNSEEN_LONG_SECONDS} s")):
        if os.path.exists(out):
            continue
        mixes = mixing.fixed_set(corpus, count, seed, kinds, n=n,
                                 typing_noise=typing_transfer.typing_noise)
        mixes["speakers"] = np.array(UNSEEN_VAL_SPEAKERS)
        np.savez(out, **mixes)
        print(f"unseen-speaker validation: {count} {what} of {', '.join(UNSEEN_VAL_SPEAKERS)}")


def build_extended(args):
    fetch(args.cache, list(SPEECH_PACKAGES) + [MUSIC_PACKAGE] + list(FLITE_PACKAGES) +
          list(FESTIVAL_PACKAGES) + [p for p, _ in FESTIVAL_VOICES.values()] +
          [TEXT_PACKAGE] + list(AMBIENT_SOURCES) + [FULLBAND_PACKAGE])
    corpus_path = os.path.join(args.cache, "corpus_v2.npz")
    if not os.path.exists(corpus_path):
        build_extended_corpus(args.cache, corpus_path)
    val_path = os.path.join(args.cache, "val_mixes_v2.npz")
    if not os.path.exists(val_path):
        corpus = mixing.Corpus(corpus_path, "val", music_split="train")
        np.savez(val_path, **mixing.fixed_set(corpus, args.extended_val_items, args.seed))
        print(f"extended validation: {args.extended_val_items} mixtures")
    fullband_path = os.path.join(args.cache, "fullband_speech.npz")
    if not os.path.exists(fullband_path):
        build_fullband(args.cache, fullband_path)


if __name__ == "__main__":
    sys.exit(main())
