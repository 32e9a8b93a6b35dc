#!/usr/bin/python3
"""Builds CACHE/ambient_more.npz: more recorded noise for the `ambient` type, from game data.

Steps, each skipped when its output already exists:
  1. `apt-get download` the packages below into CACHE/debs (never installed);
  2. `dpkg-deb -x` each into CACHE/root/PACKAGE (supertuxkart-data: its sounds only); sounds
     inside an archive (trigger-rally's data.zip, OpenTTD's opensfx.cat) are copied out into
     CACHE/root/PACKAGE-sounds;
  3. decode the clips kept by the lists below (mono, 16 bit, each at its own rate) and write
     CACHE/ambient_more.npz: `ambient_train_*` and, 10 % of the clips by a hash of their name,
     `ambient_val_*` (held back, kept apart from training).

`train.py --extra-ambient ambient_more.npz` adds the training clips to the training corpus's
ambient clips. The noise wanted is what a voice gets recorded over: machines, tools, vehicles,
traffic, wind, rain, water, fire, birds and insects, everyday objects. Left out: anything with
voices (announcements, taverns, restaurants, crowds, screams), music and melodic signals (horns,
whistles, fanfares), animal calls that sound like voices (howls, moos, neighs, roars), one-shot
blasts (explosions, crashes, gunshots, magic) and clips under 1 s.

  /usr/bin/python3 tools/training/prepare_noise.py [--cache DIR] [--report]
"""
import argparse
import os
import re
import struct
import zipfile

import numpy as np
from scipy.signal import butter, resample_poly, sosfilt

import prepare_data
from prepare_data import decode, rate_of

MIN_SECONDS = 1.0
VAL_FRACTION = 0.10
OUTPUT = "ambient_more.npz"
# Clips this quiet are digital silence or a fade: nothing to learn from.
MIN_RMS_DBFS = -60.0
# sox converts to this rate a clip whose own rate shares no usable factor with 48 kHz (mixing
# upsamples by rate / gcd(48000, rate), which would be slow for an odd rate).
FALLBACK_RATE_HZ = 48000

# Package: (folder under CACHE/root whose files are matched, regex over the path relative to
# it). Only what the regex names is kept; the comments say what the rest holds.
SOURCES = {
    # Tileset loops: day (birds, insects, leaves), night (crickets, frogs), rain, wind, the
    # hell tileset's fire. Left out: the factions' and commondata's unit sounds (voices, battle),
    # single animal calls (owl, rooster, wolf, cow), the menu's music.
    "megaglest-data": ("megaglest-data/usr/share/games/megaglest", re.compile(
        r"tilesets/\w+/sounds/(day|night|nightime|sunny_day|desertday|rain|wind|hell)"
        r"\.(ogg|wav)")),
    # Workshops and tools (saws, stonecutters, grinders, looms, mills, smiths, furnace, hammers,
    # axes, scythe), bubbling brews, birds and crickets. Left out: taverns (voices), farm and
    # large-animal calls (howls of wolves, coyotes, moose, stags), falling trees, messages and
    # the music.
    "widelands-data": ("widelands-data/usr/share/games/widelands/data/sound", re.compile(
        r"(atlanteans/(cutting|saw)/\w+|barbarians/(blackwood|mortar|stonegrind|weaver)|"
        r"empire/(beer|wine)bubble_\d+|farm/scythe_\d+|hammering/\w+|metal/(fizzle|furnace)|"
        r"mill/\w+|sawmill/\w+|smiths/\w+|stonecutting/\w+|woodcutting/(fast_)?woodcutting"
        r"(_\d+)?|animals/(bird\d_\d+|crickets\d_\d+|frog))\.ogg")),
    # The ambient loops: birds, campfire, morning, night, a ship's creaking, and a rumble.
    # Left out: war drums (music), horn signals, unit sounds (voices, weapons, magic).
    "wesnoth-1.16-data": ("wesnoth-1.16-data/usr/share/games/wesnoth/1.16/data/core/sounds",
                          re.compile(r"(ambient/(birds\d|campfire|morning|night|ship)|rumble)"
                                     r"\.ogg")),
    # Engines and jets, a steam locomotive, rolling and skidding, a ticking clock, rain, a
    # river, a waterfall, a machine, birds. Left out: the airport's announcements and the
    # restaurant (voices), the radio's static (with speech), music, cartoon effects (boing,
    # nitro, tractor beam, goal fanfares), explosions, fireworks, short one-shots.
    "supertuxkart-data": ("supertuxkart-data/usr/share/games/supertuxkart/data", re.compile(
        r"(sfx/(airplane_jetEngine|bowling_roll|car_accel|car_revup|clock|engine_large|"
        r"engine_small|exotic-birds(_2)?|machine_sound|metal_clang|rain|river_loop|skid|"
        r"splash|thunder|waterfall_loop_2)|library/stklib_steamLocomotive_a/steamLocomotive|"
        r"tracks/black_forest/steamLocomotive|karts/sara_the_racer/skid|"
        r"tracks/introcutscene/spaceship_engine)\.ogg")),
    # A car's engine, gravel under the tyres, wind. Left out: the co-driver's calls (speech),
    # the gear change and the crash bang (one-shots).
    "trigger-rally-data": ("trigger-rally-data-sounds", re.compile(
        r"sounds/(engine|gravel|wind)\.wav")),
    # Field recordings named by what they are (the number is the sound's index). Left out:
    # horns and whistles (tones), crashes and explosions, morse and beeps, applause and the
    # "oooh" (voices), animal calls, the Toyland cartoon set, and the second cut of the wind
    # recording (the same source as "Heavy wind").
    "openttd-opensfx": ("openttd-opensfx-sounds", re.compile(
        r"(04|05|08|09|10|11|12|13|14|16|20|24|25|27|28|33|39|40|56|57|59|61|65|66|71|72)_"
        r"[\w-]+\.wav")),
    # Workshops and landmarks: the lumberjack, windmill, warehouse, smith and stonemason. Left
    # out: the main square and the tavern (crowds, voices), the chapel (bells and singing), the
    # sheep field (bleating), interface and event sounds, the music and the narrator.
    "unknown-horizons": ("unknown-horizons/usr/share/unknown-horizons/content/audio/sounds",
                         re.compile(r"(lumberjack_long|windmill|warehouse|smith|stonemason)"
                                    r"\.ogg")),
    # Cube 2's ambience: thunder, a wind gust, a chainsaw, fire, dripping and splashing water.
    # Left out: weapons, pain, alarms, teleports and the musical glasses.
    "cube2-data": ("cube2-data/usr/share/games/cube2/packages/sounds", re.compile(
        r"(0ad/(thunder|windgust)_\d+|audioaugust/chainsaw/(attack|idle)|sfx/burning|"
        r"yo_frankie/(amb_waterdrip|watersplash)\d*)\.ogg")),
    # Birds, frogs, the ocean, rain, thunder, lava, jets, helicopters, a light plane, a factory,
    # a city street, a tank's tracks and turret. Left out: screams, cheering, sirens and car
    # horns (tones), animal calls, explosions, weapons, shields, interface beeps, the music, and
    # birds2 (a quarter of it pitched at 170 to 400 Hz and voiced: it might hold a voice).
    "scorched3d-data": ("scorched3d-data/usr/share/games/scorched3d/data/globalmods", re.compile(
        r"(none/data/wav/misc/(birds1|birdchirp\d|frogs|jet|f16_\d|f18_\d|apache_\d|t38|"
        r"lava\d|oceanwaves|rain|thunder\d?|splash)|none/data/wav/movement/(tankmove|elevate|"
        r"turn)|apoc/data/wav/misc/(cessna|citysounds|factoryloop1|helicopter))\.wav")),
}
# Only the sounds of this package are unpacked: the rest (tracks' meshes, textures) is 700 MB.
SOUNDS_ONLY = {"supertuxkart-data": ("*.ogg",)}


def fetch(cache):
    prepare_data.fetch(cache, list(SOURCES), SOUNDS_ONLY)
    unpack_trigger_rally(cache)
    unpack_opensfx(cache)


def unpack_trigger_rally(cache):
    dest = os.path.join(cache, "root", "trigger-rally-data-sounds")
    if os.path.isdir(dest):
        return
    data = os.path.join(cache, "root", "trigger-rally-data", "usr", "share", "games",
                        "trigger-rally", "data.zip")
    with zipfile.ZipFile(data) as z:
        members = [m for m in z.namelist()
                   if m.startswith("sounds/") and "/codriver/" not in m and m.endswith(".wav")]
        z.extractall(dest + ".tmp", members)
    os.replace(dest + ".tmp", dest)


def opensfx_entries(data):
    """(index, title, WAV bytes) of each sound in OpenTTD's opensfx.cat: a table of (offset,
    size) pairs (the offset's top bit is a flag), each entry a length-prefixed title followed by
    a WAV file of that size."""
    first = struct.unpack_from("<I", data, 0)[0] & 0x7FFFFFFF
    for i in range(first // 8):
        offset, size = struct.unpack_from("<II", data, 8 * i)
        offset &= 0x7FFFFFFF
        start = offset + 1 + data[offset]
        wav = data[start:start + size]
        if len(wav) < size or wav[:4] != b"RIFF":
            raise ValueError(f"opensfx.cat: entry {i} holds no whole WAV file")
        yield i, data[offset + 1:start].decode("latin-1"), wav


def unpack_opensfx(cache):
    dest = os.path.join(cache, "root", "openttd-opensfx-sounds")
    if os.path.isdir(dest):
        return
    with open(os.path.join(cache, "root", "openttd-opensfx", "usr", "share", "games", "openttd",
                           "baseset", "opensfx", "opensfx.cat"), "rb") as f:
        data = f.read()
    os.makedirs(dest + ".tmp", exist_ok=True)
    for i, title, wav in opensfx_entries(data):
        # The title's first quoted part names the sound ("Jackhammer". Original ... License ...).
        m = re.match(r'"([^"]*)"', title)
        name = re.sub(r"[^\w-]+", "_", m.group(1) if m else "sound").strip("_")
        with open(os.path.join(dest + ".tmp", f"{i:02d}_{name}.wav"), "wb") as f:
            f.write(wav)
    os.replace(dest + ".tmp", dest)


def usable_rate(rate):
    return rate if 48000 // np.gcd(48000, rate) <= 160 else FALLBACK_RATE_HZ


def chosen(cache):
    """(clip name, path) of every clip the lists keep, sorted by name."""
    found = []
    for pkg, (folder, keep) in SOURCES.items():
        root = os.path.join(cache, "root", folder)
        for d, _, files in os.walk(root):
            for f in files:
                rel = os.path.relpath(os.path.join(d, f), root)
                if keep.fullmatch(rel):
                    found.append((f"{pkg}/{rel}", os.path.join(d, f)))
    return sorted(found)


def ear_proxies(audio, rate):
    """Spectral flatness (0 tonal .. 1 white); the share of the level envelope's modulation at
    2 to 8 Hz, where syllables sit; and the share of the louder frames that are voiced (an
    autocorrelation peak above 0.6 at an 80 to 400 Hz pitch, on the 70 to 1000 Hz band). Speech
    scores about 0.4 to 0.6 on the last (engines and hums score high too, but their pitch holds
    still: the names tell them apart)."""
    x = audio.astype(np.float64) / 32768.0
    n = 1024
    frames = np.lib.stride_tricks.sliding_window_view(x, n)[::n // 2] if len(x) >= n else x[None]
    p = np.abs(np.fft.rfft(frames * np.hanning(frames.shape[1]), axis=1)) ** 2 + 1e-12
    flat = float(np.mean(np.exp(np.mean(np.log(p), axis=1)) / np.mean(p, axis=1)))
    env = 10 * np.log10(np.mean(p, axis=1))
    spec = np.abs(np.fft.rfft(env - env.mean())) ** 2
    hz = np.fft.rfftfreq(len(env), (n // 2) / rate)
    share = float(spec[(hz >= 2) & (hz <= 8)].sum() / max(spec[hz > 0.5].sum(), 1e-12))
    y = resample_poly(x, 16000, rate)
    y = sosfilt(butter(4, [70, 1000], "bandpass", fs=16000, output="sos"), y)
    peaks, energy = [], []
    for i in range(0, len(y) - 640, 320):
        f = y[i:i + 640] - y[i:i + 640].mean()
        e = f @ f
        energy.append(e)
        ac = np.correlate(f, f, "full")[639:] / max(e, 1e-12)
        peaks.append(ac[40:200].max() if e > 1e-8 else 0.0)
    energy, peaks = np.array(energy), np.array(peaks)
    loud = energy > np.percentile(energy, 30)
    return flat, share, float(np.mean(peaks[loud] > 0.6))


def same_recording(others, audio):
    """The name of a clip among `others` (all as long as `audio`) that is `audio` at some gain,
    or None."""
    x = audio.astype(np.float64)
    for name, other in others:
        y = other.astype(np.float64)
        if x @ y > 0.99 * np.sqrt((x @ x) * (y @ y)):
            return name
    return None


def build(cache, report=False):
    clips = {s: {"audio": [], "rate": [], "names": []} for s in ("train", "val")}
    minutes = {}
    seen = {}
    for name, path in chosen(cache):
        rate = usable_rate(rate_of(path))
        audio = decode(path, rate)
        # Megaglest's tilesets share their loops (some at another gain), and a game may ship
        # another's file: one copy each, or the same recording would sit in both splits.
        same = same_recording(seen.setdefault((rate, len(audio)), []), audio)
        if same:
            if report:
                print(f"skip {name}: the same as {same}")
            continue
        seen[(rate, len(audio))].append((name, audio))
        seconds = len(audio) / rate
        rms = 20 * np.log10(np.sqrt(np.mean((audio / 32768.0) ** 2)) + 1e-12) if len(audio) else -200
        if seconds < MIN_SECONDS or rms < MIN_RMS_DBFS:
            if report:
                print(f"skip {name}: {seconds:.1f} s, {rms:.0f} dBFS")
            continue
        # A stable split by clip name, independent of the order and of any seed.
        split = "val" if prepare_data.name_in_val(name, VAL_FRACTION) else "train"
        clips[split]["audio"].append(audio)
        clips[split]["rate"].append(rate)
        clips[split]["names"].append(name)
        pkg = name.split("/")[0]
        minutes.setdefault(pkg, {"train": 0.0, "val": 0.0})[split] += seconds / 60
        if report:
            flat, share, voiced = ear_proxies(audio, rate)
            print(f"{split:5s} {seconds:6.1f} s {rate:6d} Hz {rms:6.1f} dBFS flat {flat:.3f} "
                  f"2-8Hz {share:.2f} voiced {voiced:.2f}  {name}")
    arrays = {}
    for split, d in clips.items():
        lengths = np.array([len(a) for a in d["audio"]], dtype=np.int64)
        arrays[f"ambient_{split}_audio"] = np.concatenate(d["audio"]).astype(np.int16)
        arrays[f"ambient_{split}_offsets"] = np.concatenate([[0], np.cumsum(lengths)])
        arrays[f"ambient_{split}_rate_hz"] = np.array(d["rate"], dtype=np.int64)
        arrays[f"ambient_{split}_names"] = np.array(d["names"])
    for pkg, m in sorted(minutes.items()):
        print(f"{pkg}: {m['train']:.1f} min train, {m['val']:.1f} min held back")
    for split, d in clips.items():
        seconds = sum(len(a) / r for a, r in zip(d["audio"], d["rate"]))
        print(f"ambient {split}: {len(d['rate'])} clips, {seconds / 60:.1f} min")
    return arrays


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cache", default="/var/cache/hushwell-training")
    ap.add_argument("--report", action="store_true",
                    help="only print each clip's split, length, level, flatness and "
                         "syllable-rate modulation; writes nothing")
    args = ap.parse_args()
    out = os.path.join(args.cache, OUTPUT)
    fetch(args.cache)
    if args.report:
        build(args.cache, report=True)
        return
    if os.path.exists(out):
        print(f"{out} exists: left as it is")
        return
    arrays = build(args.cache)
    # Written beside, then renamed: a stopped run leaves no half file under the final name.
    with open(out + ".tmp", "wb") as f:
        np.savez(f, **arrays)
    os.replace(out + ".tmp", out)
    print(f"wrote {out}")


if __name__ == "__main__":
    main()
