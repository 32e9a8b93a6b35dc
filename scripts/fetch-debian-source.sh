#!/usr/bin/env bash
# Unpacks Debian's source package PACKAGE into DIR once (`apt-get source`; the install script
# adds the deb-src entry it needs) and prints the directory it unpacked to. Nothing of it is
# committed: DIR lies in the build tree.
#   usage: fetch-debian-source.sh DIR PACKAGE
set -euo pipefail

if (($# != 2)); then
  echo "usage: $0 DIR PACKAGE" >&2
  exit 2
fi
dir=$(realpath -m "$1")
package=$2
mkdir -p "$dir"

unpacked() { find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1; }

found=$(unpacked)
if [[ -z $found ]]; then
  (cd "$dir" && apt-get source -qq --only-source "$package" >/dev/null 2>&1) || {
    echo "fetch-debian-source: 'apt-get source $package' failed (is a deb-src entry set up? run scripts/install-deps.sh)" >&2
    exit 1
  }
  found=$(unpacked)
fi
[[ -n $found ]] || {
  echo "fetch-debian-source: 'apt-get source $package' left no $package-* folder in $dir" >&2
  exit 1
}
echo "$found"
