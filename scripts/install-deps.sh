#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the demo need.
# The one place that lists packages. Idempotent; quick when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  juce-modules-source-data            # the VST 3 SDK subset (interfaces, base, helpers)
  libsamplerate0-dev                  # host rate <-> 48 kHz conversion
  libspeexdsp-dev                     # the CPU runtime's denoiser
  libsndfile1-dev                     # the command-line host's sound files
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  espeak-ng sox                       # test and demo voice clips, spectrograms
  g++-mingw-w64-x86-64-posix          # the Windows x64 cross-build
  clang-format
  clang libclang-rt-14-dev            # the libFuzzer targets (libFuzzer and the sanitizer runtimes)
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "install-deps: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
