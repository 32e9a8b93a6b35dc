#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, in build-fuzz with clang) and runs each of them in turn.
#   bash scripts/fuzz.sh                        short runs from the seed corpus, seeded
#                                               (-seed=1) and bounded (a fixed number of inputs):
#                                               the test command's stage, about a minute in all
#   bash scripts/fuzz.sh --long SECONDS [NAME]  each target (or just NAME: state, process,
#                                               lifecycle, model_file) for SECONDS, niced,
#                                               growing its corpus in build-fuzz/corpus/NAME
#                                               from the seeds; one child process at a time
#                                               that carries on after a finding (libFuzzer's
#                                               fork mode)
# A crash, a sanitizer report, an allocation above 2 GB or a broken invariant saves the input in
# build-fuzz/findings/NAME/ and fails the run; build-fuzz/fuzz/hushwell_fuzz_NAME FILE replays
# it.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(state process lifecycle model_file)
declare -A short_runs=([state]=20000 [process]=1000 [lifecycle]=1500 [model_file]=2000)
declare -A max_len=([state]=80 [process]=1024 [lifecycle]=1024 [model_file]=4096)
seconds=0
if [[ ${1:-} == --long ]]; then
  seconds=${2:?"--long needs a number of seconds"}
  if [[ -n ${3:-} ]]; then targets=("$3"); fi
elif [[ $# -gt 0 ]]; then
  echo "usage: $0 [--long SECONDS [state|process|lifecycle|model_file]]" >&2
  exit 2
fi

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DHUSHWELL_FUZZ=ON -DHUSHWELL_TESTS=OFF -DHUSHWELL_BENCH=OFF \
  >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target hushwell_fuzz_targets

export UBSAN_OPTIONS=print_stacktrace=1
failed=()
for name in "${targets[@]}"; do
  fuzzer=build-fuzz/fuzz/hushwell_fuzz_$name
  findings=build-fuzz/findings/$name
  log=build-fuzz/logs/$name.log
  mkdir -p "$findings" build-fuzz/logs
  options=(-max_len="${max_len[$name]}" -timeout=60 -print_final_stats=1
           -artifact_prefix="$findings/")
  if ((seconds > 0)); then
    corpus=build-fuzz/corpus/$name
    mkdir -p "$corpus"
    echo "== $name: ${seconds} s, corpus $corpus"
    # Inputs of any length from the start: the seeds are short, call sequences need not be.
    run=(nice "$fuzzer" "${options[@]}" -max_total_time="$seconds" -len_control=0 -fork=1
         -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 "$corpus" "fuzz/corpus/$name")
  else
    # New inputs go to a scratch directory: the committed seeds stay as they are.
    corpus=$(mktemp -d)
    echo "== $name: ${short_runs[$name]} inputs from fuzz/corpus/$name"
    run=("$fuzzer" "${options[@]}" -seed=1 -runs="${short_runs[$name]}" "$corpus"
         "fuzz/corpus/$name")
  fi
  if "${run[@]}" >"$log" 2>&1; then
    grep -E "cov: " "$log" | tail -1 || true
  else
    tail -n 40 "$log"
    echo "fuzz: $name failed (log $log, input in $findings/)" >&2
    failed+=("$name")
  fi
  if ((seconds == 0)); then rm -rf "$corpus"; fi
done
if ((${#failed[@]} > 0)); then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
