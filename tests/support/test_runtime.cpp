/*
 * Loads the test runtime once, binds it for the engine and keeps pointers to its control
 * functions. Every public function goes through loaded(), so whichever is called first does the
 * setup and no order is required.
 */
#include "test_runtime.h"

#include <filesystem>
#include <stdexcept>

#include "hushwell_test_runtime.h"
#include "loading/bound_runtime.h"
#include "loading/library_loader.h"
#include "loading/module_paths.h"
#include "runtime_functions.h"

namespace hushwell::test::test_runtime {
namespace {

struct controls {
  decltype(&hushwell_test_runtime_configure) configure = nullptr;
  decltype(&hushwell_test_runtime_live_effects) live_effects = nullptr;
  decltype(&hushwell_test_runtime_last_model_path) last_model_path = nullptr;
  decltype(&hushwell_test_runtime_run_calls) run_calls = nullptr;
};

// Function is deduced from the field passed in, whose type comes from the runtime's own header, so
// the cast follows the declared signature.
template <typename Function>
void look_up(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(hushwell::platform::find_symbol(library, name));
  if (function == nullptr) throw std::runtime_error(std::string("test runtime lacks ") + name);
}

const controls& loaded() {
  // If the initializer throws, the static stays uninitialized and the next call tries again. The
  // library is not closed here, since the pointers and the engine's binding refer into it.
  static const controls found = [] {
    void* library = hushwell::platform::load_library_file(HUSHWELL_TEST_RUNTIME_FILE);
    if (library == nullptr) {
      throw std::runtime_error("cannot load the test runtime " HUSHWELL_TEST_RUNTIME_FILE);
    }
    if (!hushwell::bind_runtime_functions(library)) {
      throw std::runtime_error("test runtime lacks an NvAFX function");
    }
    controls found_controls;
    look_up(library, "hushwell_test_runtime_configure", found_controls.configure);
    look_up(library, "hushwell_test_runtime_live_effects", found_controls.live_effects);
    look_up(library, "hushwell_test_runtime_last_model_path", found_controls.last_model_path);
    look_up(library, "hushwell_test_runtime_run_calls", found_controls.run_calls);
    // Set last, so a missing control function throws before the directory changes.
    hushwell::set_sdk_directory(std::filesystem::path(HUSHWELL_TEST_RUNTIME_FILE).parent_path());
    return found_controls;
  }();
  return found;
}

}  // namespace

void use() {
  loaded();
}
void configure(const std::string& settings) {
  loaded().configure(settings.c_str());
}
int live_effects() {
  return loaded().live_effects();
}
std::string last_model_path() {
  return loaded().last_model_path();
}
unsigned run_calls() {
  return loaded().run_calls();
}

}  // namespace hushwell::test::test_runtime
