#!/usr/bin/env bash
# Makes a noisy voice clip: espeak-ng speech mixed with recorded-like noise (band-limited pink
# noise and brown rumble under a slow tremolo, plus mains hum), each channel with its own
# stretch of noise. Deterministic: fixed text and voice, sox -R (fixed seeds).
#   usage: make-noisy-clip.sh OUT.wav [RATE_HZ (48000)] [CHANNELS (1)]
# The clip opens with NOISE_ONLY_SECONDS of noise alone, for measuring the noise floor.
set -euo pipefail

NOISE_ONLY_SECONDS=1.5
TRAILING_SECONDS=0.5
TEXT="Hushwell removes the background noise from a voice. The fan, the hum and the hiss \
should fade away, while every word stays clear and natural."

if (($# < 1 || $# > 3)); then
  echo "usage: $0 OUT.wav [RATE_HZ] [CHANNELS]" >&2
  exit 2
fi
out=$1
rate_hz=${2:-48000}
channels=${3:-1}
if ! [[ $rate_hz =~ ^[0-9]+$ && $channels =~ ^[1-9][0-9]*$ ]]; then
  echo "$0: RATE_HZ and CHANNELS must be positive whole numbers" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
float=(-r "$rate_hz" -e floating-point -b 32)

# The voice: peaks at -3 dBFS, with noise-only stretches before and after.
espeak-ng -v en-us -s 150 -w "$work/speech.wav" "$TEXT"
sox -R "$work/speech.wav" "${float[@]}" "$work/voice-mono.wav" \
  rate -v "$rate_hz" gain -n -3 pad "$NOISE_ONLY_SECONDS" "$TRAILING_SECONDS"
seconds=$(soxi -D "$work/voice-mono.wav")
sox -R "$work/voice-mono.wav" "$work/voice.wav" channels "$channels"

# One long noise bed; channel k takes the k-th stretch of it, so channels differ.
bed_seconds=$(awk -v s="$seconds" -v c="$channels" 'BEGIN { print s * c }')
sox -R -n "${float[@]}" -c 1 "$work/pink.wav" synth "$bed_seconds" pinknoise \
  sinc 150-5000 tremolo 0.3 40 gain -24
sox -R -n "${float[@]}" -c 1 "$work/rumble.wav" synth "$bed_seconds" brownnoise \
  lowpass 250 tremolo 0.17 30 gain -20
sox -R -m "$work/pink.wav" "$work/rumble.wav" "$work/bed.wav"
stretches=()
for ((ch = 0; ch < channels; ch++)); do
  start=$(awk -v s="$seconds" -v k="$ch" 'BEGIN { print s * k }')
  sox -R "$work/bed.wav" "$work/noise-$ch.wav" trim "$start" "$seconds"
  stretches+=("$work/noise-$ch.wav")
done
if ((channels == 1)); then
  cp "${stretches[0]}" "$work/noise.wav"
else
  sox -R -M "${stretches[@]}" "$work/noise.wav"
fi

# Mains hum: 50 Hz with its third harmonic, the same on every channel.
sox -R -n "${float[@]}" -c 1 "$work/hum-mono.wav" synth "$seconds" sine 50 synth "$seconds" \
  sine mix 150 gain -42
sox -R "$work/hum-mono.wav" "$work/hum.wav" channels "$channels"

mkdir -p "$(dirname "$out")"
sox -R -m -v 1 "$work/voice.wav" -v 1 "$work/noise.wav" -v 1 "$work/hum.wav" \
  -r "$rate_hz" -e signed-integer -b 16 "$out"
