/*
 * Checks how text is copied into fixed-width, zero-terminated character fields and read back. The
 * copy tests go through one helper, which fills a field with markers, copies into it, verifies the
 * zero padding and returns the text before the first zero. Tables of width, input and expected
 * text then cover truncation and malformed UTF-8, for 8-bit and 16-bit fields.
 */
#include "vst3/sdk/fixed_text.h"
#include "vst/sdk_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace vst3::testing {
namespace {

using support::copy_text;
using support::field_text;

// A field of `width` characters, filled with a marker first so that the zero fill shows.
template <class Char>
std::basic_string<Char> copied(std::size_t width, std::string_view text) {
  std::basic_string<Char> field(width, Char('#'));
  copy_text(std::span<Char>(field.data(), field.size()), text);
  const auto end = std::find(field.begin(), field.end(), Char(0));
  EXPECT_NE(end, field.end()) << "the field ends in a zero";
  // Without any zero this range is empty and passes trivially, so the check above is the one that
  // catches a missing terminator.
  EXPECT_TRUE(std::all_of(end, field.end(), [](Char c) { return c == Char(0); }))
      << "the rest of the field is zero";
  return std::basic_string<Char>(field.begin(), end);
}

// One place is kept for the zero: "a€" takes 1 + 3 bytes, so it fits a width of 5 but shrinks to
// "a" at 4.
TEST(fixed_text, Utf8IsCutBeforeTheCharacterThatDoesNotFit) {
  const struct {
    std::size_t width;
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {4, "abc", "abc"},
      {4, "abcd", "abc"},
      {4, "ab\xC3\xA9", "ab"},    // "é" would need bytes 3 and 4
      {4, "a\xE2\x82\xAC", "a"},  // "€" is three bytes
      {5, "a\xE2\x82\xAC", "a\xE2\x82\xAC"},
      {6, "a\xF0\x9F\x98\x80z", "a\xF0\x9F\x98\x80"},
      {1, "abc", ""},
      {8, std::string_view("ab\0cd", 5), "ab"},  // the text ends at its first zero
  };
  for (const auto& c : cases) {
    EXPECT_EQ(copied<char>(c.width, c.text), c.expected) << c.text << " in " << c.width;
  }
}

// Widths count UTF-16 units, so "a" plus a pair needs 3 + 1 = 4. In the malformed rows each bad
// byte yields its own U+FFFD.
TEST(fixed_text, Utf16KeepsSurrogatePairsWholeAndReplacesMalformedBytes) {
  const struct {
    std::size_t width;
    std::string_view text;
    std::u16string_view expected;
  } cases[] = {
      {8, "H\xC3\xBCsh \xCE\xA9", u"H\u00FCsh \u03A9"},
      {4, "abcd", u"abc"},
      {4, "a\xF0\x9F\x98\x80", u"a\U0001F600"},
      {3, "a\xF0\x9F\x98\x80", u"a"},                          // the pair would need units 2 and 3
      {8, "\xC3", u"\uFFFD"},                                  // cut off sequence
      {8, "\xC0\xAF", u"\uFFFD\uFFFD"},                        // overlong "/"
      {8, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},              // an encoded surrogate
      {8, "x\xF4\x90\x80\x80", u"x\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {8, "\x80z", u"\uFFFDz"},
  };
  for (const auto& c : cases) {
    // The temporary string behind c_str() lives until the whole comparison has finished.
    EXPECT_EQ(hushwell::test::sdk_text(copied<Steinberg::char16>(c.width, c.text).c_str()),
              c.expected)
        << c.text << " in " << c.width;
  }
}

TEST(fixed_text, FieldTextEndsAtTheFirstZeroOrTheFieldsEnd) {
  const std::array<char, 4> terminated{'a', 'b', '\0', 'x'};
  // No zero at all: reading must stop at the array's size.
  const std::array<char, 4> full{'a', 'b', 'c', 'd'};
  EXPECT_EQ(field_text(terminated), "ab");
  EXPECT_EQ(field_text(full), "abcd");
}

}  // namespace
}  // namespace vst3::testing
