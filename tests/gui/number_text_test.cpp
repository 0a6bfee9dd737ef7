// Whole numbers as the window reads them.
#include "gui/number_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using orvochain_fullnode_wallet::gui::parse_whole_u64;

// Accepts ASCII digits with surrounding spaces or tabs, one leading plus and leading zeros, up to
// the largest 64-bit value. One more than that gives no value. So do a minus or a doubled plus, a
// point, an exponent, an inner space, empty or blank text, and a non-ASCII digit.
TEST(ParseWholeU64, TakesDigitsAfterOnePlusAndRefusesTheRest) {
  const struct {
    std::string text;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"42", 42},
      {" 42\t", 42},
      {"+42", 42},
      {"007", 7},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"1 2", std::nullopt},
      {"٣", std::nullopt},  // a digit, but not an ASCII one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_whole_u64(c.text), c.want);
  }
}

}  // namespace
