#pragma once
// The runtime for the effects that a fuzz run builds, chosen from the input: the real CPU
// runtime (what ships; its output has no known answer, so only the finite output and the
// invariants besides the delayed input are checked), or the test runtime with the identity
// effect with some frame size and own delay, and, where failures are wanted, a
// stretch of failing NvAFX_Run calls (1 to 1000 in a row) or a call of the set-up that fails,
// so that no engine gets built. Every choice keeps the rule that the output is the input
// delayed by the reported latency (the effect's delay is always reported).

#include <string>

#include "fuzz_input.h"

namespace hushwell::fuzz {

enum class runtime_failures { none, injected };

struct runtime_choice {
  bool cpu_runtime = false;  // the real CPU runtime with its shipped model, no failures
  std::string settings;      // for hushwell_test_runtime_configure, when it is the test runtime
};

// A first byte of 0xf0 or more picks the CPU runtime (and nothing more is read); any other is
// the test runtime's frame choice, followed by the rest of its settings.
runtime_choice choose_runtime(fuzz_input& in, runtime_failures failures);

}  // namespace hushwell::fuzz
