#!/usr/bin/env bash
# Installs, builds and runs every test: the Windows x64 product cross-built and its tests run
# under wine, the threading tests under ThreadSanitizer, every test under AddressSanitizer +
# UndefinedBehaviorSanitizer, every test in a plain build, the training tools' tests where PyTorch
# is installed, and short runs of the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

build() { # dir, [--target T], extra cmake args...
  local dir=$1; shift
  local target=()
  if [[ ${1:-} == --target ]]; then target=(--target "$2"); shift 2; fi
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" "${target[@]}"
}

echo "== Formatting"
bash scripts/check-format.sh

echo "== Windows x64: cross-build (plugin, runtimes, host, release archive), tests under wine"
build build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# One wine server for the whole run, instead of one per test program. Wine's own services start
# with the first program and keep its output open: start them here, on /dev/null, so that no
# test's output stays open after the test has ended.
export WINEPREFIX=$PWD/build-windows/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
/usr/lib/wine/wineserver -k </dev/null >/dev/null 2>&1 || true  # one left by an earlier run
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
/usr/lib/wine/wine64 wineboot --init </dev/null >/dev/null 2>&1
ctest --test-dir build-windows --output-on-failure -j "$jobs" --timeout 600

echo "== ThreadSanitizer build: threading tests"
build build-tsan --target hushwell_thread_tests -DHUSHWELL_SANITIZE=thread -DHUSHWELL_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -L threads --output-on-failure -j "$jobs" --timeout 600 --no-tests=ignore

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build: all tests"
build build-asan -DHUSHWELL_SANITIZE=address,undefined -DHUSHWELL_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600

echo "== Plain build: all tests"
build build
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

echo "== Training tools: unit tests, the runtime against the network included"
# PyTorch is about 1 GB, so it comes only with the training tools' own install script.
if /usr/bin/python3 -c "import torch, scipy" 2>/dev/null; then
  HUSHWELL_CPU_RUNTIME=$PWD/build/runtime/cpu/libNVAudioEffects.so \
    /usr/bin/python3 -m unittest discover -s tools/training
else
  echo "skipped: no PyTorch (bash tools/training/install-training-deps.sh installs it)"
fi

echo "== Fuzz targets: short runs from the seed corpus"
bash scripts/fuzz.sh
