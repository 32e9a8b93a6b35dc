#!/usr/bin/env bash
# Installs, builds the plugin bundle and our command-line host (only these: the tests, the
# benchmarks and the release are left to scripts/test.sh), makes a noisy voice clip, denoises
# it through the plugin with the host, and writes the clips and a before/after spectrogram to
# out/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."

BUNDLE=build/orvane-quellox.vst3
HOST=build/tools/hushwell-host
OUT=out/demo
RATE_HZ=48000
# The clip's opening stretch of noise alone (make-noisy-clip.sh puts 1.5 s there), measured
# after the first 0.75 s: the denoiser needs about half a second to learn the noise.
NOISE_START_S=0.75
NOISE_SECONDS=0.7

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The bundle's target brings the CPU runtime and its model into the bundle.
cmake --build build -j "$(nproc)" --target orvane-quellox hushwell_host

if [[ ! -d $BUNDLE ]]; then
  echo "demo: the build made no plugin bundle at $BUNDLE; nothing to denoise with yet." >&2
  exit 1
fi

mkdir -p "$OUT"
echo "== Making a noisy voice clip ($RATE_HZ Hz, mono)"
bash scripts/make-noisy-clip.sh "$OUT/noisy.wav" "$RATE_HZ" 1

echo "== Denoising it through $BUNDLE"
"$HOST" process "$BUNDLE" "$OUT/noisy.wav" "$OUT/denoised.wav"

echo "== Drawing spectrograms"
sox "$OUT/noisy.wav" -n spectrogram -t "Noisy" -o "$OUT/noisy.png"
sox "$OUT/denoised.wav" -n spectrogram -t "Denoised" -o "$OUT/denoised.png"
# Both clips as the two channels of one: sox draws them one above the other.
sox -M "$OUT/noisy.wav" "$OUT/denoised.wav" -n \
  spectrogram -t "Before (top) and after (bottom)" -o "$OUT/before-after.png"

rms_db() { # file: RMS level in dB of the noise-only stretch
  sox "$1" -n trim "$NOISE_START_S" "$NOISE_SECONDS" stats 2>&1 | awk '/^RMS lev dB/ { print $4 }'
}
before_db=$(rms_db "$OUT/noisy.wav")
after_db=$(rms_db "$OUT/denoised.wav")

echo
echo "Noisy clip:     $OUT/noisy.wav"
echo "Denoised clip:  $OUT/denoised.wav"
echo "Spectrograms:   $OUT/noisy.png, $OUT/denoised.png, $OUT/before-after.png"
if [[ $after_db == *inf* ]]; then
  echo "Noise floor (RMS of a noise-only stretch): $before_db dB before, digital silence after"
else
  awk -v before="$before_db" -v after="$after_db" 'BEGIN {
    printf "Noise floor (RMS of a noise-only stretch): %.1f dB before, %.1f dB after: %.1f dB lower\n",
           before, after, before - after }'
fi
