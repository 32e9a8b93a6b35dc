/*
 * Keeps one module-wide function table and the path of the library behind it, and packs them with
 * a model path into effect sources. Binding fills both and unbinding empties both;
 * bound_effect_source copies them out, with the SDK directory as it stands at that call.
 * effect_source_in builds the same kind of value for another library and leaves the shared state
 * alone.
 */
#include "bound_runtime.h"

#include <string>

#include "loading/library_loader.h"
#include "loading/module_paths.h"
#include "loading/narrow_file_path.h"

namespace hushwell {
namespace {

// Written only by the module's load and unload on the host's loading thread.
runtime_functions bound;
std::filesystem::path bound_library_file;

std::string runtime_path_text(const std::filesystem::path& path) {
  return platform::narrow_file_path(path);
}

}  // namespace

std::optional<runtime_functions> look_up_runtime_functions(void* library) {
  return look_up_runtime_functions(library, &platform::find_symbol);
}

bool bind_runtime_functions(void* library) {
  const std::optional<runtime_functions> found = look_up_runtime_functions(library);
  if (!found) return false;
  // Reached only after a full lookup, so a failed attempt leaves an earlier binding intact.
  bound = *found;
  bound_library_file = platform::library_file(library);
  return true;
}

// The library itself stays loaded; its handle is the caller's to release.
void unbind_runtime_functions() {
  bound = {};
  bound_library_file.clear();
}

const runtime_functions& runtime() {
  return bound;
}

effect_source bound_effect_source() {
  return {bound, bound_library_file, model_file_in(get_sdk_directory()), &runtime_path_text};
}

std::optional<effect_source> effect_source_in(void* library,
                                              const std::filesystem::path& sdk_directory) {
  const std::optional<runtime_functions> functions = look_up_runtime_functions(library);
  if (!functions) return std::nullopt;
  return effect_source{*functions, platform::library_file(library), model_file_in(sdk_directory),
                       &runtime_path_text};
}

std::filesystem::path model_file_in(const std::filesystem::path& sdk_directory) {
  return sdk_directory / "models" / "denoiser_48k.wpkg";
}

}  // namespace hushwell
