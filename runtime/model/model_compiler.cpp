// Build-time tool: compiles a denoiser model's readable source into its .wpkg file, written as
// format version 4 (with a size and a checksum), or seals a model file of an older version.
// Usage: hushwell_model_compiler <source.txt> <output.wpkg>
//        hushwell_model_compiler --seal <model.wpkg> <output.wpkg>
//   --seal reads a model file of any version, refuses one that the CPU runtime would refuse, and
//   writes it as version 4 with the same fields byte for byte (a version 4 file is copied).

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "denoiser_model.h"
#include "model_file.h"

namespace {

const char* reason(hushwell::model::read_error error) {
  switch (error) {
    case hushwell::model::read_error::truncated:
      return "shorter or longer than its format";
    case hushwell::model::read_error::wrong_magic:
      return "not a model file";
    case hushwell::model::read_error::wrong_version:
      return "a format version this tool does not know";
    case hushwell::model::read_error::checksum_mismatch:
      return "damaged: its checksum does not match";
    case hushwell::model::read_error::bad_value:
      break;
  }
  return "a value outside what the runtime supports";
}

bool write_file(const char* path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream output(path, std::ios::binary | std::ios::trunc);
  output.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  if (!output.flush()) {
    std::fprintf(stderr, "hushwell_model_compiler: cannot write %s\n", path);
    return false;
  }
  return true;
}

int seal(const char* input_path, const char* output_path) {
  std::ifstream input(input_path, std::ios::binary);
  if (!input) {
    std::fprintf(stderr, "hushwell_model_compiler: cannot read %s\n", input_path);
    return 1;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(input),
                                        std::istreambuf_iterator<char>()};
  const auto read = hushwell::model::read_model_file(bytes);
  if (const auto* error = std::get_if<hushwell::model::read_error>(&read)) {
    std::fprintf(stderr, "%s: %s\n", input_path, reason(*error));
    return 1;
  }
  const auto opened =
      std::get<hushwell::model::model_fields>(hushwell::model::open_model_file(bytes));
  const bool sealed =
      hushwell::model::file_version(bytes) == hushwell::model::checked_format_version;
  return write_file(
             output_path,
             sealed ? bytes : hushwell::model::seal_model_fields(opened.layout, opened.fields))
             ? 0
             : 1;
}

}  // namespace

int main(int argument_count, char** arguments) {
  if (argument_count == 4 && std::strcmp(arguments[1], "--seal") == 0) {
    return seal(arguments[2], arguments[3]);
  }
  if (argument_count != 3) {
    std::fprintf(stderr,
                 "usage: hushwell_model_compiler <source.txt> <output.wpkg>\n"
                 "       hushwell_model_compiler --seal <model.wpkg> <output.wpkg>\n");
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
  return write_file(arguments[2], bytes) ? 0 : 1;
}
