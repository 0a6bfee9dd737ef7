#include "core/unicode_text.hpp"

#include <gtest/gtest.h>

namespace {

using orvochain_core::code_point_count;
using orvochain_core::first_code_points;
using orvochain_core::last_code_points;

// Shortened names and hashes are cut between code points, never inside one.
TEST(UnicodeCuts, CountOnCodePoints) {
  const std::string mixed = "a\u00e9\u20ac\U0001F680z";  // 1, 2, 3, 4 and 1 bytes
  EXPECT_EQ(code_point_count(mixed), 5u);
  EXPECT_EQ(first_code_points(mixed, 3), "a\u00e9\u20ac");
  EXPECT_EQ(last_code_points(mixed, 2), "\U0001F680z");
  EXPECT_EQ(first_code_points(mixed, 9), mixed);
  EXPECT_EQ(last_code_points(mixed, 5), mixed);
  EXPECT_EQ(first_code_points(mixed, 0), "");
  EXPECT_EQ(last_code_points("", 3), "");

  // An ill-formed byte counts alone, so a cut next to it stays inside the text.
  const std::string broken = "ab\xff\xe2\x82";  // stray byte, then a truncated sequence
  EXPECT_EQ(code_point_count(broken), 5u);
  EXPECT_EQ(first_code_points(broken, 3), "ab\xff");
  EXPECT_EQ(last_code_points(broken, 2), "\xe2\x82");
}

}  // namespace
