/*
 * Converts between Reduction steps and their display text. Parsing peels the text from the outside
 * in, first spaces, then the unit, then one sign, and accepts only digits and a dot in what
 * remains. Up to 60 the step number equals the cut in dB, so no table is needed.
 */
#include "dsp/reduction_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "dsp/reduction_steps.h"

namespace hushwell {

namespace {

std::u16string trimmed(const std::u16string& text) {
  const auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\u00a0'; };
  auto first = std::find_if_not(text.begin(), text.end(), space);
  auto last = std::find_if_not(text.rbegin(), text.rend(), space).base();
  // For text of spaces only, first is the end and last the beginning, so the result is empty.
  return first < last ? std::u16string(first, last) : std::u16string();
}

bool equal_ignoring_case(const std::u16string& text, const char* ascii) {
  size_t i = 0;
  for (; ascii[i] != '\0'; ++i) {
    // Only ASCII reaches tolower, whose argument must fit an unsigned char.
    if (i >= text.size() || text[i] > 0x7f) return false;
    if (std::tolower(static_cast<int>(text[i])) != std::tolower(static_cast<int>(ascii[i]))) {
      return false;
    }
  }
  return i == text.size();
}

}  // namespace

std::optional<std::int32_t> reduction_step_from_text(const std::u16string& text) {
  std::u16string rest = trimmed(text);
  if (equal_ignoring_case(rest, "full")) return reduction_full_step;
  if (rest.size() >= 2 && equal_ignoring_case(rest.substr(rest.size() - 2), "db")) {
    rest = trimmed(rest.substr(0, rest.size() - 2));
  }
  // Every level is a cut: "-12", "\u221212" and "12" all name -12 dB.
  if (!rest.empty() &&
      (rest.front() == u'-' || rest.front() == u'\u2212' || rest.front() == u'+')) {
    rest.erase(0, 1);
  }
  std::string ascii;
  for (const char16_t c : rest) {
    // Checked before strtod, which would also take "inf", "nan", exponents and hex.
    if (!((c >= u'0' && c <= u'9') || c == u'.')) return std::nullopt;
    ascii.push_back(static_cast<char>(c));
  }
  if (ascii.empty() || ascii == ".") return std::nullopt;
  char* end = nullptr;
  const double level_db = std::strtod(ascii.c_str(), &end);
  // "1.2.3" leaves text unread, and a very long number can overflow to infinity; both are refused.
  if (end != ascii.c_str() + ascii.size() || !std::isfinite(level_db)) return std::nullopt;
  // "12.4" gives step 12 and "75" gives 60; a number never reaches 61, which is "Full".
  return static_cast<std::int32_t>(
      std::lround(std::min(level_db, static_cast<double>(reduction_deepest_limit_db))));
}

std::u16string reduction_text_from_step(std::int32_t step) {
  if (step >= reduction_full_step) return u"Full";
  const std::string number = step == 0 ? "0" : "-" + std::to_string(step);
  std::u16string text(number.begin(), number.end());
  return text + u" dB";
}

}  // namespace hushwell
