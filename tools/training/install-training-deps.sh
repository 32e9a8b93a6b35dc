#!/usr/bin/env bash
# Installs what the training tool needs (about 1 GB with PyTorch): kept apart from
# scripts/install-deps.sh so that building and testing the plugin never pulls it in.
set -euo pipefail
packages=(
  python3 python3-numpy python3-scipy # Debian's own interpreter and numerics
  python3-torch                       # PyTorch 1.13, CPU
  sox libsox-fmt-base                 # decodes the GSM, WAV and Ogg clips, resamples
  dpkg-dev                            # dpkg-deb for unpacking the data packages
  libasound2 libpulse0                # libraries of the unpacked Flite and Festival binaries
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]} == 0)) && exit 0
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
