#pragma once
// The test runtime (an identity effect, optionally delayed, with fault switches), loaded once
// per process from its build path with dlopen and bound as the runtime that the engine calls.
// The sdk directory is set to the runtime's own folder, as the module would find it.

#include <string>

namespace hushwell::test::test_runtime {

// Loads and binds on the first call; throws std::runtime_error when it cannot.
void use();

// hushwell_test_runtime_configure: "frame=480;channels=1;delay=0;fail=load;run_fail_at=3;
// run_fail_count=2"; "" restores the defaults. Applies to effects created afterwards.
void configure(const std::string& settings);

int live_effects();
std::string last_model_path();
unsigned run_calls();

}  // namespace hushwell::test::test_runtime
