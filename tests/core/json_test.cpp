/*
 * Checks the Json wrapper: sorted compact and pretty output, exact unsigned integers up to 2^128 -
 * 1, and refusal of bad text returned as an error string rather than thrown. Invalid UTF-8 in
 * built values is written as U+FFFD. Duplicate keys are either refused or listed with JSON Pointer
 * paths. The parser counts the memory a document takes and can stop once a limit would be passed.
 */
#include "core/json.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "support/allocated_bytes.hpp"

using orvochain_core::dump_compact;
using orvochain_core::dump_pretty;
using orvochain_core::Json;
using orvochain_core::parse_json;
using orvochain_core::u128;

TEST(Json, KeysComeOutSortedAndCompact) {
  auto v = parse_json(R"({"b": 1, "a": [true, null], "c": {"z": "x", "y": 2}})");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(dump_compact(*v), R"({"a":[true,null],"b":1,"c":{"y":2,"z":"x"}})");
  // Pretty output indents by two spaces and puts a space after the colon.
  EXPECT_EQ(dump_pretty(Json{{"k", 1}}), "{\n  \"k\": 1\n}");
}

TEST(Json, IntegersBeyond64BitsAreExact) {
  const std::string max128 = "340282366920938463463374607431768211455";
  for (const std::string text : {"18446744073709551616", "1000000000000000000000000000", max128.c_str()}) {
    SCOPED_TRACE(text);
    auto v = parse_json(text);
    ASSERT_TRUE(v) << v.error();
    ASSERT_TRUE(v->is_number_unsigned());
    EXPECT_EQ(dump_compact(*v), text);
  }
  // One past 2^128 - 1, fractions, exponents and big negatives stay floating point.
  for (const char* text : {"340282366920938463463374607431768211456", "1.5", "1e3", "-99999999999999999999"}) {
    SCOPED_TRACE(text);
    auto v = parse_json(text);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->is_number_float());
  }
  EXPECT_EQ(orvochain_core::json_unsigned(*parse_json("-1")), std::nullopt);
  EXPECT_EQ(orvochain_core::json_unsigned(*parse_json("-0")), std::nullopt);  // an unsigned value has no sign
  EXPECT_EQ(orvochain_core::json_unsigned(*parse_json("0")), u128{0});
  // The bound is inclusive: 255 passes with a bound of 255 and 256 does not.
  EXPECT_EQ(orvochain_core::json_unsigned(*parse_json("256"), 255), std::nullopt);
  EXPECT_EQ(orvochain_core::json_unsigned(*parse_json("255"), 255), u128{255});
}

TEST(Json, RefusesBadInputWithoutThrowing) {
  struct Case {
    const char* name;
    std::string text;
    orvochain_core::JsonParseOptions options;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"truncated", R"({"a": [1, 2)", {}},
      {"trailing garbage", "{} x", {}},
      {"invalid utf-8", "\"\xff\xfe\"", {}},
      {"too deep", std::string(129, '[') + std::string(129, ']'), {}},
      {"duplicate key refused", R"({"a": 1, "a": 2})", {.reject_duplicate_keys = true}},
      {"nested duplicate", R"({"x": {"a": 1, "a": 2}})", {.reject_duplicate_keys = true}},
      // Only space, tab, LF and CR may surround the value.
      {"NUL then garbage", std::string("{\"a\":1}\0garbage", 15), {}},
      {"NUL after the value", std::string("{}\0", 3), {}},
      {"leading byte-order mark", "\xEF\xBB\xBF{}", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = parse_json(c.text, c.options);
    ASSERT_FALSE(v);
    EXPECT_FALSE(v.error().empty());
  }
  // 128 nested arrays are accepted while 129 are refused, so the depth limit is 128.
  auto deep_ok = parse_json(std::string(128, '[') + std::string(128, ']'));
  EXPECT_TRUE(deep_ok);
  auto last_wins = parse_json(R"({"a": 1, "a": 2})");
  ASSERT_TRUE(last_wins);
  // Without reject_duplicate_keys the later value replaces the earlier one.
  EXPECT_EQ((*last_wins)["a"], 2);
}

TEST(Json, InvalidUtf8InBuiltValuesIsReplacedNotThrown) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
  struct Case {
    const char* name;
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"lone invalid byte", "\xff", r},
      {"between valid text", "a\xff\xfe" "b", "a" + r + r + "b"},
      {"truncated sequence at the end", "ok\xc3", "ok" + r},
      {"sequence cut by a plain character", "\xc3(", r + "("},
      {"valid text untouched", "h\xc3\xa9", "h\xc3\xa9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dump_compact(Json(c.text)), "\"" + c.written + "\"");
    EXPECT_EQ(dump_pretty(Json{{"k", c.text}}), "{\n  \"k\": \"" + c.written + "\"\n}");
  }
}

// Readers that skip what they do not read learn where duplicates were, without
// the whole text being refused.
TEST(Json, DuplicateKeysCanBeListedWithTheirPlace) {
  std::vector<orvochain_core::JsonDuplicateKey> duplicates;
  auto v = parse_json(R"({"k":1,"result":[{"a":1},{"a":1,"t":{"b":1,"b":2},"a":3}],"k":2,"x/y":{"c":0,"c":0}})",
                      {.duplicate_keys = &duplicates});
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ((*v)["result"][1]["a"], 3);  // the later value is kept
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& d : duplicates) seen.emplace_back(d.path, d.key);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"/result/1/t", "b"}, {"/result/1", "a"}, {"", "k"}, {"/x~1y", "c"}}));

  // Below a long key the place is cut short: each duplicate gets its own copy.
  const std::string long_key(1000, 'x');
  duplicates.clear();
  ASSERT_TRUE(parse_json(R"({")" + long_key + R"(":{"a":1,"a":2}})", {.duplicate_keys = &duplicates}));
  ASSERT_EQ(duplicates.size(), 1u);
  // The path is cut to kMaxDuplicatePathBytes bytes in all: the leading "/" plus max - 1 key
  // bytes.
  EXPECT_EQ(duplicates[0].path, "/" + long_key.substr(0, orvochain_core::kMaxDuplicatePathBytes - 1));
}

// Texts that take far more memory once read than their own size (empty arrays
// about 16 times). The reader's count is what the allocator holds for the
// document (never well below it), and with a limit the reading stops once the
// count would pass it, with a failure that names the limit.
TEST(Json, DocumentMemoryIsCountedAndBoundedWhileItIsRead) {
  // Builds a JSON array of count copies of unit.
  const auto joined = [](const std::string& unit, std::size_t count) {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) out += (i == 0 ? "" : ",") + unit;
    return out + "]";
  };
  // A transaction in array form with 14 elements, each a minimal value.
  const std::string transfer = R"(["",0,"",null,0,0,"Transfer",[],"1970-01-01T00:00:00Z",null,0,0,"Pending",null])";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty arrays", joined("[]", 20'000)},
      {"empty objects", joined("{}", 20'000)},
      {"nesting to the depth limit", joined(std::string(127, '[') + std::string(127, ']'), 200)},
      {"long strings", joined("\"" + std::string(40'000, 'x') + "\"", 3)},
      {"numbers", joined("7", 20'000)},
      {"array-form transfers", joined(transfer, 1'000)},
      {"object keys", [] {
         std::string out = "{";
         for (int i = 0; i < 5'000; ++i) out += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":0";
         return out + "}";
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvochain_core::JsonMemory counted;
    const std::size_t before = orvo_test::allocated_bytes();
    auto whole = parse_json(c.text, {.memory = &counted});
    // The parsed document is still alive here, so the difference measures what it holds.
    const std::size_t held = orvo_test::allocated_bytes() - before;
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_FALSE(counted.exceeded);
    // The count may fall short of the allocator's total by at most 1/16 plus 4096 bytes, and may
    // not exceed twice the total.
    EXPECT_LE(held, counted.taken + counted.taken / 16 + 4096) << "the count must not miss what the document holds";
    EXPECT_LE(counted.taken, 2 * held) << "nor count far more";
    RecordProperty(std::string(c.name) + " bytes per text byte", std::to_string(counted.taken / c.text.size()));

    orvochain_core::JsonMemory exact{.limit = counted.taken};
    // A limit equal to the measured count still succeeds, so the check is "would pass", not
    // "reaches".
    EXPECT_TRUE(parse_json(c.text, {.memory = &exact})) << "the limit itself may be reached";

    orvochain_core::JsonMemory half{.limit = counted.taken / 2};
    auto cut = parse_json(c.text, {.memory = &half});
    ASSERT_FALSE(cut);
    EXPECT_TRUE(half.exceeded);
    EXPECT_EQ(cut.error(), fmt::format("the document would take more than {} bytes of memory", half.limit));
  }
}
