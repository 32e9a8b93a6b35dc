/*
 * Fills a fresh table by name look-up and publishes it to runtime() by one assignment once every
 * name resolved. The table is a plain global without a lock, so binding and unbinding must not
 * overlap a reader.
 */
#include "runtime_functions.h"

#include "module/library_loader.h"

namespace vst3::voicedenoiser {
namespace {

runtime_functions bound;

template <typename Function>
bool look_up(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(platform::find_symbol(library, name));
  return function != nullptr;
}

}  // namespace

bool bind_runtime_functions(void* library) {
  // Collected apart from the live table, so a failed look-up leaves an earlier binding as it was.
  runtime_functions found;
  const bool complete = look_up(library, "NvAFX_CreateEffect", found.create_effect) &&
                        look_up(library, "NvAFX_DestroyEffect", found.destroy_effect) &&
                        look_up(library, "NvAFX_SetU32", found.set_u32) &&
                        look_up(library, "NvAFX_SetString", found.set_string) &&
                        look_up(library, "NvAFX_GetU32", found.get_u32) &&
                        look_up(library, "NvAFX_Load", found.load) &&
                        look_up(library, "NvAFX_Run", found.run);
  if (!complete) return false;
  bound = found;
  return true;
}

void unbind_runtime_functions() {
  bound = {};
}

// Refers to the live table: a kept reference sees nulls after unbinding.
const runtime_functions& runtime() {
  return bound;
}

}  // namespace vst3::voicedenoiser
