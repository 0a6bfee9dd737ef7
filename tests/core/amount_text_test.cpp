/*
 * Checks the text form of amounts held as base units, 10^18 to one Orvo. parse_orvo_amount either
 * reads text exactly or refuses it with an error kind and a non-empty message, and to_decimal
 * renders what it read for comparison. The second test checks format_orvo_amount, which writes the
 * exact value without trailing zeros, and format_orvo_fixed, which rounds half up to a given
 * number of places. It also checks that parsing the exact form gives back the same units.
 */
#include "core/amount_text.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

using orvochain_core::AmountTextErrc;
using orvochain_core::parse_orvo_amount;
using orvochain_core::to_decimal;

TEST(OrvoAmountText, ReadsExactlyOrRefuses) {
  struct Case {
    const char* name;
    const char* text;
    const char* units;  // base units in decimal, or nullptr when refused
    // Cases that give no fourth field expect not_a_number, so only the range, decimals and zero
    // refusals name their kind.
    AmountTextErrc refused = AmountTextErrc::not_a_number;
  };
  // The largest amount is 2^128 − 1 units split at 18 decimals, so one unit more is too_large;
  // "1.5" becomes 1×10^18 + 5×10^17 = 1500000000000000000.
  const Case cases[] = {
      {"whole", "2", "2000000000000000000"},
      {"decimal", "1.5", "1500000000000000000"},
      {"smallest unit", "0.000000000000000001", "1"},
      {"eighteen decimals", "1.123456789012345678", "1123456789012345678"},
      {"no whole part", ".5", "500000000000000000"},
      {"trailing point", "5.", "5000000000000000000"},
      {"leading zeros", "007", "7000000000000000000"},
      {"surrounding blanks", " 3 ", "3000000000000000000"},
      {"0.1 exactly, not its binary neighbour", "0.1", "100000000000000000"},
      {"largest amount", "340282366920938463463.374607431768211455", "340282366920938463463374607431768211455"},
      {"one unit over the range", "340282366920938463463.374607431768211456", nullptr, AmountTextErrc::too_large},
      {"whole part over the range", "340282366920938463464", nullptr, AmountTextErrc::too_large},
      {"nineteen decimals", "0.0000000000000000001", nullptr, AmountTextErrc::too_many_decimals},
      {"zero", "0", nullptr, AmountTextErrc::zero},
      {"zero with decimals", "0.000", nullptr, AmountTextErrc::zero},
      {"empty", "", nullptr},
      {"blank", "   ", nullptr},
      {"lone point", ".", nullptr},
      {"plus sign", "+1", nullptr},
      {"minus sign", "-1", nullptr},
      {"exponent", "1e18", nullptr},
      {"upper exponent", "1E2", nullptr},
      {"inf", "inf", nullptr},
      {"nan", "NaN", nullptr},
      {"two points", "1.2.3", nullptr},
      {"comma", "1,5", nullptr},
      {"inner blank", "1 000", nullptr},
      {"hex", "0x10", nullptr},
      {"full-width digit", "\xef\xbc\x91", nullptr},
  };
  for (const auto& c : cases) {
    // Names the failing case in any assertion message below.
    SCOPED_TRACE(c.name);
    auto got = parse_orvo_amount(c.text);
    if (c.units) {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(to_decimal(*got), c.units);
    } else {
      ASSERT_FALSE(got.has_value()) << to_decimal(*got);
      EXPECT_EQ(got.error().kind, c.refused);
      EXPECT_FALSE(got.error().message.empty());
    }
  }
}

TEST(OrvoAmountText, WritesExactlyAndFixedPlacesRoundHalfUp) {
  using orvochain_core::format_orvo_amount;
  using orvochain_core::format_orvo_fixed;
  using orvochain_core::kU128Max;
  using orvochain_core::u128;
  const u128 orvo = orvochain_core::kUnitsPerOrvo;
  struct Case {
    const char* name;
    u128 units;
    const char* exact;
    const char* four_places;
  };
  // 50'000'000'000'000 units is 0.00005 Orvo, exactly half of the fourth place (10^14 units), so
  // it rounds up to 0.0001.
  const Case cases[] = {
      {"zero", 0, "0", "0.0000"},
      {"one unit", 1, "0.000000000000000001", "0.0000"},
      {"below half of the last place", 123'456'789, "0.000000000123456789", "0.0000"},
      {"half of the last place rounds up", 50'000'000'000'000, "0.00005", "0.0001"},
      {"one and a half", orvo + orvo / 2, "1.5", "1.5000"},
      {"rounding carries into the whole part", 2 * orvo - 1, "1.999999999999999999", "2.0000"},
      {"whole", 1000 * orvo, "1000", "1000.0000"},
      {"largest amount", kU128Max, "340282366920938463463.374607431768211455", "340282366920938463463.3746"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_orvo_amount(c.units), c.exact);
    EXPECT_EQ(format_orvo_fixed(c.units, 4), c.four_places);
    // A refused parse shows as 0, so the zero case passes through this fallback even though "0" is
    // refused.
    EXPECT_EQ(parse_orvo_amount(format_orvo_amount(c.units)).value_or(0), c.units);
  }
  // With no places, 1.5 rounds half up to 2.
  EXPECT_EQ(format_orvo_fixed(orvo + orvo / 2, 0), "2");
  EXPECT_EQ(format_orvo_fixed(1, 18), "0.000000000000000001");
}

}  // namespace
