// Build-time tool: compiles a denoiser model's readable source into its .wpkg file.
// Usage: hushwell_model_compiler <source.txt> <output.wpkg>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "denoiser_model.h"

int main(int argument_count, char** arguments) {
  if (argument_count != 3) {
    std::fprintf(stderr, "usage: hushwell_model_compiler <source.txt> <output.wpkg>\n");
    return 2;
  }
  std::ifstream source(arguments[1]);
  if (!source) {
    std::fprintf(stderr, "hushwell_model_compiler: cannot read %s\n", arguments[1]);
    return 1;
  }
  std::stringstream text;
  text << source.rdbuf();
  const auto parsed = hushwell::model::parse_model_source(text.str());
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "%s: %s\n", arguments[1], error->c_str());
    return 1;
  }
  const auto bytes =
      hushwell::model::write_model(std::get<hushwell::model::denoiser_model>(parsed));
  std::ofstream output(arguments[2], std::ios::binary | std::ios::trunc);
  output.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  if (!output.flush()) {
    std::fprintf(stderr, "hushwell_model_compiler: cannot write %s\n", arguments[2]);
    return 1;
  }
  return 0;
}
