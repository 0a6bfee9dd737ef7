/*
 * Tests UtcTime: building it from civil fields or Unix seconds with range checks, producing
 * canonical text, and parsing RFC 3339. Canonical text trims the fraction to 0, 3, 6 or 9 digits,
 * signs years outside 0 to 9999, and allows second 60. Parsing converts any offset to UTC. Its
 * refusals begin with fixed reason texts, which the tests match by prefix.
 */
#include <gtest/gtest.h>

#include "core/time.hpp"

namespace {

using orvochain_core::UtcTime;

// Records a test failure if the fields are refused, and falls back to the epoch so the case table
// can still be built.
UtcTime civil(int y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s, std::uint32_t ns = 0) {
  auto t = UtcTime::from_civil(y, mo, d, h, mi, s, ns);
  EXPECT_TRUE(t);
  return t.value_or(UtcTime{});
}

// The fraction is cut to the shortest group of three digits that keeps every nonzero digit. For
// example, 120000000 ns prints ".120", and 123456700 ns needs all nine digits.
TEST(UtcTimeText, CanonicalFormsAndRoundTrip) {
  struct Case {
    const char* name;
    UtcTime time;
    const char* text;
  } const cases[] = {
      {"whole second", civil(2026, 12, 13, 20, 19, 43), "2026-12-13T20:19:43Z"},
      {"millis", civil(2026, 12, 13, 20, 19, 43, 120'000'000), "2026-12-13T20:19:43.120Z"},
      {"micros", civil(2026, 12, 13, 20, 19, 43, 123'456'000), "2026-12-13T20:19:43.123456Z"},
      {"nanos", civil(2026, 12, 13, 20, 19, 43, 123'456'700), "2026-12-13T20:19:43.123456700Z"},
      {"one nanosecond", civil(2026, 1, 1, 0, 0, 0, 1), "2026-01-01T00:00:00.000000001Z"},
      {"epoch", UtcTime{}, "1970-01-01T00:00:00Z"},
      {"year zero", civil(0, 2, 29, 0, 0, 0), "0000-02-29T00:00:00Z"},
      {"before the epoch", civil(1969, 12, 31, 23, 59, 59, 500'000'000), "1969-12-31T23:59:59.500Z"},
      {"year ten thousand", civil(10000, 1, 1, 0, 0, 0), "+10000-01-01T00:00:00Z"},
      {"negative year", civil(-1, 12, 31, 23, 59, 59), "-0001-12-31T23:59:59Z"},
      {"largest year", civil(UtcTime::kMaxYear, 12, 31, 23, 59, 59, 999'999'999), "+32767-12-31T23:59:59.999999999Z"},
      {"smallest year", civil(UtcTime::kMinYear, 1, 1, 0, 0, 0), "-32767-01-01T00:00:00Z"},
      {"leap second", civil(2016, 12, 31, 23, 59, 60, 250'000'000), "2016-12-31T23:59:60.250Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.time.to_canonical_text();
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(c.time.canonical_text_size(), text.size());
    auto back = UtcTime::parse_rfc3339(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c.time);
  }
  // The nine-digit fraction form for a four-digit year is 30 characters long.
  EXPECT_EQ(std::string_view("2026-12-13T20:19:43.123456700Z").size(), 30u);
  // The numeric-offset form differs only by writing +00:00 where the canonical form writes Z.
  EXPECT_EQ(civil(2026, 12, 13, 20, 19, 43, 120'000'000).to_rfc3339_numeric_offset(),
            "2026-12-13T20:19:43.120+00:00");
}

// Converting to UTC subtracts the offset. For example, 22:30:00.5 at -02:30 becomes 01:00:00.5 on
// the next day, and the year rolls over. A leap second keeps second 60 as the date moves back a
// day.
TEST(UtcTimeText, ReaderConvertsOffsetsToUtc) {
  struct Case {
    const char* name;
    const char* text;
    const char* canonical;
  } const cases[] = {
      {"plus one hour", "2026-12-13T21:19:43+01:00", "2026-12-13T20:19:43Z"},
      {"minus across midnight", "2026-12-31T22:30:00.5-02:30", "2027-01-01T01:00:00.500Z"},
      {"zero numeric offset", "2026-12-13T20:19:43.123456700+00:00", "2026-12-13T20:19:43.123456700Z"},
      {"two fraction digits", "2026-12-13T20:19:43.12Z", "2026-12-13T20:19:43.120Z"},
      {"signed four-digit year", "+2026-12-13T20:19:43Z", "2026-12-13T20:19:43Z"},
      {"leap second with offset", "2017-01-01T00:59:60+01:00", "2016-12-31T23:59:60Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = UtcTime::parse_rfc3339(c.text);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->to_canonical_text(), c.canonical);
  }
}

// Reasons fall into groups: lexical problems (bad characters or digit counts), premature end,
// trailing text, and fields or offset-adjusted results outside the range.
TEST(UtcTimeText, ReaderRefusesWithAReason) {
  struct Case {
    const char* name;
    const char* text;
    const char* reason;
  } const cases[] = {
      {"empty", "", "premature end of input"},
      {"date only", "2026-12-13", "premature end of input"},
      {"no zone", "2026-12-13T20:19:43", "premature end of input"},
      {"blank instead of T", "2026-12-13 20:19:43Z", "input contains invalid characters"},
      {"lowercase z", "2026-12-13T20:19:43z", "input contains invalid characters"},
      {"five-digit year without sign", "20260-12-13T20:19:43Z", "input contains invalid characters"},
      {"three-digit year", "999-12-13T20:19:43Z", "input contains invalid characters"},
      {"empty fraction", "2026-12-13T20:19:43.Z", "input contains invalid characters"},
      {"ten fraction digits", "2026-12-13T20:19:43.1234567890Z", "input contains invalid characters"},
      {"trailing", "2026-12-13T20:19:43Zx", "trailing input"},
      {"month 13", "2026-13-13T20:19:43Z", "input is out of range"},
      {"february 30", "2026-02-30T20:19:43Z", "input is out of range"},
      {"hour 24", "2026-12-13T24:00:00Z", "input is out of range"},
      {"second 61", "2026-12-13T20:19:61Z", "input is out of range"},
      {"offset hour 24", "2026-12-13T20:19:43+24:00", "input is out of range"},
      {"year beyond range", "+32768-01-01T00:00:00Z", "input is out of range"},
      {"offset pushes past range", "+32767-12-31T23:59:59-00:01", "input is out of range"},
      {"huge year", "+1234567890123-01-01T00:00:00Z", "input is out of range"},
  };
  // The offset case fails only after conversion: 23:59:59 at -00:01 becomes the next minute in
  // year 32768, beyond kMaxYear.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = UtcTime::parse_rfc3339(c.text);
    ASSERT_FALSE(t);
    EXPECT_TRUE(t.error().starts_with(c.reason)) << t.error();
  }
}

TEST(UtcTime, ConstructorsGuardTheRange) {
  // A nanosecond count of 1000000000 is accepted only as a leap second at second :59 of a minute.
  // Unix second 59 qualifies; second 0 does not.
  EXPECT_FALSE(UtcTime::from_unix(0, 2'000'000'000));
  EXPECT_FALSE(UtcTime::from_unix(0, 1'000'000'000));  // a leap second only at :59
  EXPECT_TRUE(UtcTime::from_unix(59, 1'000'000'000));
  // Both int64 extremes fall outside the supported year range and are refused, not wrapped.
  EXPECT_FALSE(UtcTime::from_unix(INT64_MAX));
  EXPECT_FALSE(UtcTime::from_unix(INT64_MIN));
  EXPECT_FALSE(UtcTime::from_civil(2026, 2, 29, 0, 0, 0));
  EXPECT_FALSE(UtcTime::from_civil(2026, 1, 1, 0, 0, 0, 1'000'000'000));

  const UtcTime now = UtcTime::now();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  // A two-second tolerance allows for a second boundary falling between the two clock reads.
  EXPECT_LE(std::llabs(now.unix_seconds() - secs), 2);
  EXPECT_LT(now.nanos(), 1'000'000'000u);
}

}  // namespace
