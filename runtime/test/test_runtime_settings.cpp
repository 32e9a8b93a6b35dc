/*
 * Turns a settings text into an effect_settings by cutting it at semicolons, splitting each piece
 * at its first equals sign and handing key and value to apply, which changes one field. Pieces are
 * taken left to right on top of the defaults, so a repeated numeric key keeps its last value,
 * while repeated "fail" lists add up. The first piece that cannot be used ends the parse, and no
 * partly filled settings are returned.
 */
#include "test_runtime_settings.h"

#include <charconv>
#include <utility>

namespace hushwell::test_runtime {
namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::optional<std::uint32_t> parse_unsigned(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "48x" stops short of the end, a sign is not accepted for an
  // unsigned type, and 4294967296 is out of range.
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return {};
  return value;
}

std::optional<failing_call> parse_failing_call(std::string_view name) {
  static constexpr std::pair<std::string_view, failing_call> names[] = {
      {"create", failing_call::create},         {"set_u32", failing_call::set_u32},
      {"set_string", failing_call::set_string}, {"load", failing_call::load},
      {"frame", failing_call::frame},           {"channels", failing_call::channels},
      {"latency", failing_call::latency},       {"destroy", failing_call::destroy},
  };
  for (const auto& [known, call] : names) {
    if (known == name) return call;
  }
  return {};
}

// "create,load": each named call fails.
bool add_failing_calls(std::string_view list, std::uint32_t& failing_calls) {
  // "create,load" gives 1 | 8 = 9. An empty list or a trailing comma passes, but an empty name
  // between commas matches no call and fails.
  while (!list.empty()) {
    const auto comma = list.find(',');
    const auto call = parse_failing_call(trimmed(list.substr(0, comma)));
    if (!call) return false;
    failing_calls |= static_cast<std::uint32_t>(*call);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  return true;
}

// Applies one "key=value" pair; false when the key or the value is not understood.
bool apply(std::string_view key, std::string_view value, effect_settings& settings) {
  // Handled before the number is parsed, because this value is a list of names.
  if (key == "fail") return add_failing_calls(value, settings.failing_calls);
  const auto number = parse_unsigned(value);
  if (!number) return false;
  if (key == "frame") {
    settings.frame_samples = *number;
  } else if (key == "channels") {
    settings.channel_count = *number;
  } else if (key == "delay") {
    settings.delay_samples = *number;
  } else if (key == "mute") {
    settings.mute = *number != 0;
  } else if (key == "no_latency_key") {
    settings.answers_latency_key = *number == 0;
  } else if (key == "run_fail_at") {
    settings.run_fail_at = *number;
  } else if (key == "run_fail_count") {
    settings.run_fail_count = *number;
  } else {
    return false;
  }
  return true;
}

}  // namespace

parsed_settings parse_effect_settings(std::string_view text) {
  effect_settings settings;
  while (!text.empty()) {
    const auto semicolon = text.find(';');
    const auto pair = trimmed(text.substr(0, semicolon));
    // Cutting the piece off before checking it lets the continue below still make progress, so
    // ";;" ends normally.
    text = semicolon == std::string_view::npos ? std::string_view{} : text.substr(semicolon + 1);
    if (pair.empty()) continue;
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos ||
        !apply(trimmed(pair.substr(0, equals)), trimmed(pair.substr(equals + 1)), settings)) {
      return {{}, "cannot use the setting \"" + std::string(pair) + "\""};
    }
  }
  return {settings, {}};
}

}  // namespace hushwell::test_runtime
