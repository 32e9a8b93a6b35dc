#!/usr/bin/env bash
# Puts the built bundle in the per-user VST 3 folder on Linux (~/.vst3), replacing an older copy.
# Usage: scripts/install-plugin.sh [BUILD_DIR] (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
bundle="${1:-build}/orvane-quellox.vst3"
if [[ ! -f $bundle/Contents/x86_64-linux/orvane-quellox.so ]]; then
  echo "install-plugin: no built bundle at $bundle (run scripts/demo.sh or build first)" >&2
  exit 1
fi
target="${HOME}/.vst3"
mkdir -p "$target"
rm -rf "$target/orvane-quellox.vst3"
cp -r "$bundle" "$target/"
echo "Installed $target/orvane-quellox.vst3"
