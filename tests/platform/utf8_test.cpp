#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// The one rule behind the program's UTF-8 checks, at the start of a text and
// inside one: well-formed sequences of each length, and every kind of
// ill-formed one (overlong, surrogate, above U+10FFFF, cut off, stray).
TEST(Utf8SequenceLength, TakesWellFormedSequencesAndNothingElse) {
  const struct {
    const char* name;
    std::string bytes;
    std::size_t length;
  } cases[] = {
      {"ASCII", "a", 1},
      {"two bytes (é)", "\xC3\xA9", 2},
      {"three bytes (€)", "\xE2\x82\xAC", 3},
      {"four bytes (🚀)", "\xF0\x9F\x9A\x80", 4},
      {"highest code point", "\xF4\x8F\xBF\xBF", 4},
      {"overlong two bytes", "\xC0\xAF", 0},
      {"overlong three bytes", "\xE0\x80\xAF", 0},
      {"overlong four bytes", "\xF0\x80\x80\xAF", 0},
      {"surrogate", "\xED\xA0\x80", 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"no lead byte there", "\xF5\x80\x80\x80", 0},
      {"stray continuation byte", "\x80", 0},
      {"cut off", "\xE2\x82", 0},
      {"third byte no continuation", "\xE2\x82" "a", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(orvo_text::utf8_sequence_length(c.bytes, 0), c.length);
    const std::string inside = "ab" + c.bytes + "cd";
    EXPECT_EQ(orvo_text::utf8_sequence_length(inside, 2), c.length);
    if (c.length > 0) {
      EXPECT_EQ(orvo_text::utf8_sequence_length(inside, 2 + c.length), 1u);
    }
  }
}

}  // namespace
