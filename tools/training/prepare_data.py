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
"""
import argparse
import hashlib
import os
import subprocess
import sys

import numpy as np

import mixing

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


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def fetch(cache):
    debs = os.path.join(cache, "debs")
    os.makedirs(debs, exist_ok=True)
    wanted = list(SPEECH_PACKAGES) + [MUSIC_PACKAGE]
    have = {f.split("_")[0] for f in os.listdir(debs) if f.endswith(".deb")}
    todo = [p for p in wanted if p not in have]
    if todo:
        run(["apt-get", "download"] + todo, cwd=debs)
    for f in sorted(os.listdir(debs)):
        name = f.split("_")[0]
        dest = os.path.join(cache, "root", name)
        if name in wanted and not os.path.isdir(dest):
            os.makedirs(dest)
            run(["dpkg-deb", "-x", os.path.join(debs, f), dest])


def decode(path):
    """Returns the clip as int16 at 8 kHz, mono."""
    out = run(["sox", path, "-t", "raw", "-e", "signed", "-b", "16", "-c", "1",
               "-r", str(SOURCE_RATE_HZ), "-"], capture_output=True).stdout
    return np.frombuffer(out, dtype="<i2").copy()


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
    h = int(hashlib.sha1(os.path.basename(path).encode()).hexdigest()[:8], 16)
    return h / 0xFFFFFFFF < VAL_FRACTION


def build_corpus(cache):
    splits = {s: {"audio": [], "speaker": []} for s in ("train", "val", "test")}
    music = {s: [] for s in ("train", "test")}
    for pkg, speaker in SPEECH_PACKAGES.items():
        for path in clips_of(os.path.join(cache, "root", pkg)):
            audio = decode(path)
            if len(audio) < SOURCE_RATE_HZ // 2:
                continue
            split = "test" if speaker in TEST_SPEAKERS else ("val" if is_val(path) else "train")
            splits[split]["audio"].append(audio)
            splits[split]["speaker"].append(speaker)
    for path in clips_of(os.path.join(cache, "root", MUSIC_PACKAGE)):
        music["test" if TEST_MUSIC in path else "train"].append(decode(path))
    arrays = {}
    for split, d in splits.items():
        lengths = np.array([len(a) for a in d["audio"]], dtype=np.int64)
        arrays[f"{split}_audio"] = np.concatenate(d["audio"])
        arrays[f"{split}_offsets"] = np.concatenate([[0], np.cumsum(lengths)])
        arrays[f"{split}_speaker"] = np.array(d["speaker"])
        print(f"{split}: {len(lengths)} clips, {lengths.sum() / SOURCE_RATE_HZ / 3600:.2f} h, "
              f"speakers {sorted(set(d['speaker']))}")
    for split, pieces in music.items():
        arrays[f"music_{split}"] = np.concatenate(pieces)
        print(f"music {split}: {len(pieces)} pieces, "
              f"{sum(map(len, pieces)) / SOURCE_RATE_HZ / 60:.1f} min")
    np.savez(os.path.join(cache, "corpus.npz"), **arrays)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cache", default="/var/cache/hushwell-training")
    ap.add_argument("--seed", type=int, default=12)
    ap.add_argument("--val-items", type=int, default=192)
    args = ap.parse_args()
    fetch(args.cache)
    corpus_path = os.path.join(args.cache, "corpus.npz")
    if not os.path.exists(corpus_path):
        build_corpus(args.cache)
    val_path = os.path.join(args.cache, "val_mixes.npz")
    if not os.path.exists(val_path):
        corpus = mixing.Corpus(corpus_path, "val", music_split="train")
        mixes = mixing.fixed_set(corpus, args.val_items, args.seed)
        np.savez(val_path, **mixes)
        print(f"validation: {args.val_items} mixtures of {mixing.SEGMENT_SAMPLES / 48000:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
