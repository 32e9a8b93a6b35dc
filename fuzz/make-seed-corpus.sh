#!/usr/bin/env bash
# Writes the seed corpus, fuzz/corpus/<target>/, from the byte listings below (hex, one input
# per `seed` line); the same listings always give the same files. The input layouts are
# described at the top of each target's source (state_fuzzer.cpp and so on).
set -euo pipefail
cd "$(dirname "$0")"

seed() { # TARGET NAME HEX-BYTE...
  local target=$1 name=$2 escaped=""
  shift 2
  for byte in "$@"; do escaped+="\\x$byte"; done
  mkdir -p "corpus/$target"
  printf "$escaped" >"corpus/$target/$name"
}
times() { # COUNT HEX-BYTE...: the bytes COUNT times over
  local count=$1
  shift
  for ((i = 0; i < count; ++i)); do echo "$@"; done
}

rm -rf corpus/state corpus/process corpus/lifecycle corpus/model_file

# state: a behaviour byte (bits 0-2 transfer limit, 3 failure code, 4 no stream, 5-7 reads
# less one), then the stream's content.
seed state bypassed 00 00 01
seed state not-bypassed 00 00 00
seed state high-byte-set 00 7f 00
seed state one-byte 00 01
seed state empty 00
seed state one-byte-transfers 01 00 01
seed state failure-code 08 00 01
seed state no-stream 10
seed state four-reads 60 00 01 00 00 ff ff 00

# process: frame, delay (runtime_choice.cpp), arrangement, rate, block (fuzz_setup.cpp), wild;
# then calls: kind, [odd shape: in channels, out channels, missing parts, null channel bits],
# length, [silence], [parameter changes].
seed process mono-48k-256 00 00 00 00 07 00 $(times 12 00 00)
# Stereo at 48 kHz, blocks of 128, effect delay 480: bypass on by automation, then off again.
seed process stereo-48k-bypass-automation 00 01 01 00 06 00 $(times 6 00 00) \
  40 00 01 00 00 01 00 ef 00 $(times 8 00 00) 40 00 01 00 00 01 00 00 00 $(times 8 00 00)
# Stereo at 44.1 kHz, blocks up to 512 in place, some of other lengths.
seed process stereo-44k1-in-place 00 01 01 03 0a 00 $(times 6 10 00) \
  10 60 2c 01 00 00 10 60 11 00 00 00 10 60 00 00 00 00 10 c0 e8 03 00 00 $(times 6 10 00)
# 5.1 at 48 kHz, blocks of 100: channel counts that disagree, null pointers and arrays, two
# buses, no bus, silence, empty, long and negative blocks.
seed process surround-odd-shapes 00 00 08 00 05 00 $(times 4 00 00) \
  20 04 06 00 00 20 03 06 30 05 02 00 0f 00 02 00 08 00 20 06 06 01 00 20 06 06 08 00 \
  80 00 15 00 e0 00 c0 90 01 00 00 00 ff 05 $(times 8 00 00)
# Parameter queues: an unknown ID with 1024 points, bypass with 2048, a count claiming three
# more; an unreadable last point; NaN; a count below zero.
seed process many-points-unknown-ids 00 00 00 00 07 00 \
  40 00 02 c0 78 56 34 12 00 04 01 00 00 00 40 00 00 08 11 22 33 44 f3 $(times 4 00 00) \
  40 00 01 20 00 01 00 ef 00 40 00 01 00 00 01 00 f0 06 00 40 00 01 00 00 01 00 ef ef \
  $(times 4 00 00)
seed process wild-samples 00 01 01 00 07 ff $(times 4 00 00) $(times 3 10 00)
seed process mono-96k-512 00 01 00 04 0a 00 $(times 10 00 00)
seed process mono-22k05-256 00 00 00 05 07 00 $(times 10 00 00)
# Frame 441 with delay 7 at 48 kHz, blocks of 17.
seed process frame-441-delay-7 04 02 01 00 02 00 $(times 40 00 00)
# 7.1 at 48 kHz: blocks up to four times the maximum of 1024.
seed process eight-channels-long-blocks 00 00 0a 00 0c 00 00 c0 ff 0f 00 00 00 c0 01 08 00 00
# The CPU runtime (first byte f0, then arrangement, rate, block, wild): mono at 48 kHz with
# blocks of 256 and bypass automation; stereo at 44.1 kHz with blocks up to 512 and wild samples.
seed process cpu-runtime-mono-48k f0 00 00 07 00 $(times 8 00 00) \
  40 00 01 00 00 01 00 ef 00 $(times 4 00 00) 40 00 01 00 00 01 00 00 00 $(times 4 00 00)
seed process cpu-runtime-stereo-44k1-wild f0 01 03 0a ff $(times 6 00 00) $(times 3 10 00)

# lifecycle: the runtime with failures (frame, delay, first failing Run, stretch, refusal; or
# f0 alone for the CPU runtime), then operations: 00 initialize, 01 terminate, 02 arrange,
# 03 setup, 04 activate, 05 deactivate, 06 processing, 07 process (kind 08: wild samples),
# 08 setState, 09 getState, 0a ask, 0b reconfigure.
mono="00 00 00 00 00 00 00 00 00 00 00"   # arrange: one bus each way, mono
stereo="00 00 00 01 00 01 00 01 00 01 00" # one bus each way, stereo
seed lifecycle host-order-48k-stereo 00 00 00 00 00 00 01 02 $stereo 03 00 00 00 00 00 0a 04 06 01 \
  $(times 12 07 00 00) 0a 00 06 00 05 01
# Three failing Run calls in a row at 44.1 kHz with an effect delay of 480.
seed lifecycle failures-44k1 00 01 05 02 00 00 01 02 $mono 03 00 00 00 03 00 07 04 \
  $(times 30 07 00 00) 05
# Three failing Run calls in a row at 48 kHz, frame 64, effect delay 480, blocks of 100.
seed lifecycle failures-48k-frame-64 01 01 0e 02 00 00 01 02 $mono 03 00 00 00 00 00 05 04 \
  $(times 20 07 00 00) 05
# 48 kHz, frame 64, delay 480: a set-up while active (kept until reactivation), the latency
# asked, bypass by state and by automation, in place with silence, then reactivation.
seed lifecycle setup-while-active-state-automation 01 01 00 00 00 00 00 03 00 00 00 00 00 05 04 \
  $(times 5 07 00 00) 03 00 00 00 03 00 0a $(times 5 07 00 00) 0a 00 08 04 00 01 \
  $(times 5 07 00 00) 07 04 00 00 $(times 5 07 00 00) 07 03 00 01 09 05 04 $(times 8 07 00 00) \
  05 01
# The effect's model fails to load: no engine, the input passes delayed.
seed lifecycle refused-engine 00 01 00 00 fb 00 01 02 $mono 03 00 00 00 00 00 07 04 \
  $(times 10 07 00 00) 05
# 64-bit samples with a NaN rate and the largest block; 12.288 MHz with block 0; 300 Hz with
# blocks of one sample.
seed lifecycle odd-setups 00 00 00 00 00 00 00 03 00 ff e0 02 e0 02 04 $(times 3 07 00 00) 05 \
  03 02 00 e0 08 e0 00 04 07 00 00 07 00 00 05 03 03 00 00 f0 c8 00 00 00 00 00 04 \
  $(times 4 07 00 00) 05
# Activation and a block before initialize; initialize twice without a context (a second pair
# of buses); two buses each way, eight channels asked for out; arrangements refused while
# active; terminate while active.
seed lifecycle host-quirks 00 00 00 00 00 04 07 00 00 05 00 00 00 00 \
  02 03 03 00 01 00 00 e0 ff 00 00 00 00 00 00 00 00 01 00 04 07 01 00 02 $mono 01 0a 00 \
  07 00 00 05 00 01 04 $(times 4 07 00 00) 05 01
# Frame 100, delay 64, two failing Run calls; then an effect asking for two channels (no
# engine); then one whose delay cannot be asked for (reported as none).
seed lifecycle reconfigure-and-rebuild 07 03 0a 01 00 00 01 02 $stereo 03 00 00 00 00 00 04 04 \
  $(times 20 07 00 00) 05 0b 02 02 00 00 f7 02 $mono 04 $(times 10 07 00 00) 05 \
  0b 00 00 00 00 fe 02 $stereo 04 $(times 10 07 00 00) 05 01
# Wild samples at 48 kHz in the middle of an activation (the delay model rests until the next
# one), then a fresh activation.
seed lifecycle wild-samples-48k 00 01 00 00 00 00 01 02 $mono 03 00 00 00 00 00 05 04 \
  $(times 4 07 00 00) 07 08 00 07 09 00 $(times 4 07 00 00) 05 04 $(times 6 07 00 00) 05 01
# The CPU runtime: stereo at 48 kHz, bypass automation, wild samples; then mono at 44.1 kHz.
seed lifecycle cpu-runtime f0 00 01 02 $stereo 03 00 00 00 00 00 07 04 06 01 \
  $(times 6 07 00 00) 07 04 00 ff $(times 3 07 00 00) 07 04 00 00 07 08 00 07 0b 00 ff \
  $(times 3 07 00 00) 05 02 $mono 03 00 00 00 03 00 07 04 $(times 6 07 00 00) 07 08 00 05 01

# model_file: a choice byte (bit 0: the target seals the rest as version 4; bits 1-7 seed the
# test signal), then a model file. Small models of every layout, as their versions write them
# and sealed (with their checksum here, or by the target); seeded weights, as the tests' models.
python3 - <<'PYTHON'
import os
import struct
import zlib

MAGIC = b"HWDNMODL"


def seal(layout, fields):
    out = bytearray(MAGIC) + struct.pack("<3I", 4, layout, 24 + len(fields)) + fields
    return out + struct.pack("<I", zlib.crc32(out))


def neural_fields(bands, hidden, flatness, seed):
    state = seed | 1
    def weights(count, scale):
        nonlocal state
        values = []
        for _ in range(count):
            state ^= (state << 13) & 0xFFFFFFFF
            state ^= state >> 17
            state ^= (state << 5) & 0xFFFFFFFF
            values.append(scale * (state / 2147483648.0 - 1.0))
        return struct.pack(f"<{count}f", *values)
    centres = [round(480 * (b / (bands - 1)) ** 2) for b in range(bands)]
    for b in range(1, bands):
        centres[b] = max(centres[b], centres[b - 1] + 1)
    h, inputs = hidden, bands * (2 if flatness else 1)
    out = struct.pack("<5I", 48000, 480, 960, bands, h)
    out += struct.pack("<4f", 0.0316, 3.0, 1.0 / 3.0, 1e-10)
    if flatness:
        out += struct.pack("<f", 0.5)
    out += struct.pack(f"<{bands}I", *centres)
    out += weights(h * inputs, 0.5) + weights(h, 0.1)
    for _ in range(2):
        out += weights(3 * h * h, 0.5) + weights(3 * h * h, 0.5)
        out += weights(3 * h, 0.1) + weights(3 * h, 0.1)
    out += weights(bands * 2 * h, 0.5) + weights(bands, 0.0)
    return out


def seed(name, choices, data):
    os.makedirs("corpus/model_file", exist_ok=True)
    with open(f"corpus/model_file/{name}", "wb") as f:
        f.write(bytes([choices]) + bytes(data))


def unchecked(layout, fields):
    return MAGIC + struct.pack("<I", layout) + fields


speexdsp = struct.pack("<IIi", 48000, 480, -30)
seed("speexdsp-version-1", 0x00, unchecked(1, speexdsp))
seed("speexdsp-sealed", 0x02, seal(1, speexdsp))
seed("speexdsp-sealed-by-target", 0x05, unchecked(1, struct.pack("<IIi", 48000, 480, -90)))
seed("neural-version-2-2-bands", 0x00, unchecked(2, neural_fields(2, 1, False, 3)))
seed("neural-version-3-4-bands", 0x06, unchecked(3, neural_fields(4, 2, True, 5)))
seed("neural-sealed-8-bands", 0x08, seal(3, neural_fields(8, 3, True, 7)))
seed("neural-sealed-by-target-17-bands", 0x0b, unchecked(2, neural_fields(17, 2, False, 9)))
seed("neural-sealed-by-target-flatness", 0x0d, unchecked(3, neural_fields(6, 4, True, 11)))
PYTHON
