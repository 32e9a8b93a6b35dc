#!/usr/bin/env bash
# Builds the libraries that the Windows x64 product links (speexdsp, kissfft, and libsndfile
# without its external codecs for the host) for MinGW-w64, as static libraries, from Debian's source
# packages. Nothing of them is committed: the sources are fetched with `apt-get source` (the
# install script adds the deb-src entry it needs) and everything stays under DIR.
#   usage: build-windows-deps.sh DIR     sources in DIR/src, libraries and headers in DIR/prefix
# Each library is built once; delete DIR to build them again.
set -euo pipefail

if (($# != 1)); then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir=$(realpath -m "$1")
toolchain=$(realpath "$(dirname "$0")/../cmake/mingw-w64.cmake")
prefix=$dir/prefix
jobs=$(nproc)
mkdir -p "$dir/src" "$prefix"

# Unpacks Debian's source package once; prints its directory.
fetch() { # source-package
  bash "$(dirname "$0")/fetch-debian-source.sh" "$dir/src" "$1"
}

cmake_build() { # source-dir build-name cmake-args...
  local source=$1 build=$dir/build/$2
  shift 2
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -Wno-dev -Wno-deprecated --no-warn-unused-cli \
    "$@" >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
  cmake --install "$build" >/dev/null
}

built() { [[ -f $prefix/.built-$1 ]]; }
mark_built() { touch "$prefix/.built-$1"; }

if ! built speexdsp; then
  echo "build-windows-deps: speexdsp"
  source_dir=$(fetch speexdsp)
  build_dir=$dir/build/speexdsp
  rm -rf "$build_dir" && mkdir -p "$build_dir"
  (cd "$build_dir" &&
    "$source_dir/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" \
      --disable-shared --enable-static --disable-examples CC=x86_64-w64-mingw32-gcc-posix \
      >configure.log 2>&1 &&
    make -j "$jobs" -C libspeexdsp install >make.log 2>&1 &&
    make -C include install >>make.log 2>&1 &&
    make install-pkgconfigDATA >>make.log 2>&1) || {
    echo "build-windows-deps: speexdsp failed; see $build_dir/*.log" >&2
    exit 1
  }
  mark_built speexdsp
fi

if ! built kissfft; then
  echo "build-windows-deps: kissfft"
  cmake_build "$(fetch kissfft)" kissfft -DKISSFFT_DATATYPE=float -DKISSFFT_STATIC=ON \
    -DKISSFFT_TEST=OFF -DKISSFFT_TOOLS=OFF -DKISSFFT_PKGCONFIG=OFF -DKISSFFT_OPENMP=OFF \
    -DCMAKE_INSTALL_INCLUDEDIR=include -DCMAKE_INSTALL_LIBDIR=lib  # its install dirs are Unix-only
  mark_built kissfft
fi

if ! built libsndfile; then
  echo "build-windows-deps: libsndfile (WAV, AIFF and the other built-in formats)"
  cmake_build "$(fetch libsndfile)" libsndfile -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF \
    -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_CPACK=OFF -DBUILD_REGTEST=OFF \
    -DENABLE_PACKAGE_CONFIG=ON -DINSTALL_PKGCONFIG_MODULE=OFF -DINSTALL_MANPAGES=OFF
  mark_built libsndfile
fi
