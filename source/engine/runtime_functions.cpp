/*
 * Fills a typed table of the runtime's exports by name, through whichever finder the caller
 * passes, so nothing here depends on a platform loader.
 */
#include "runtime_functions.h"

namespace hushwell {
namespace {

template <typename Function>
bool look_up(void* library, symbol_finder_fn find, const char* name, Function& function) {
  function = reinterpret_cast<Function>(find(library, name));
  return function != nullptr;
}

}  // namespace

std::optional<runtime_functions> look_up_runtime_functions(void* library, symbol_finder_fn find) {
  runtime_functions found;
  // The chain stops at the first missing name, and the partly filled table is then dropped: a
  // caller gets seven usable pointers or nullopt, never a mix.
  const bool complete = look_up(library, find, "NvAFX_CreateEffect", found.create_effect) &&
                        look_up(library, find, "NvAFX_DestroyEffect", found.destroy_effect) &&
                        look_up(library, find, "NvAFX_SetU32", found.set_u32) &&
                        look_up(library, find, "NvAFX_SetString", found.set_string) &&
                        look_up(library, find, "NvAFX_GetU32", found.get_u32) &&
                        look_up(library, find, "NvAFX_Load", found.load) &&
                        look_up(library, find, "NvAFX_Run", found.run);
  if (!complete) return std::nullopt;
  return found;
}

}  // namespace hushwell
