#!/usr/bin/env bash
# Installs, builds and runs every test: a plain build, the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer, the threading tests under ThreadSanitizer,
# the Windows x64 cross-build, and short runs of the fuzz targets.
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

echo "== Windows x64 cross-build"
build build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake

echo "== ThreadSanitizer build: threading tests"
build build-tsan --target hushwell_thread_tests -DHUSHWELL_SANITIZE=thread -DHUSHWELL_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -L threads --output-on-failure -j "$jobs" --no-tests=ignore

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build: all tests"
build build-asan -DHUSHWELL_SANITIZE=address,undefined -DHUSHWELL_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== Plain build: all tests"
build build
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== Fuzz targets: short runs from the seed corpus"
bash scripts/fuzz.sh
