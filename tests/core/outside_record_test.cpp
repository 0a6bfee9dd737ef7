#include "core/outside_record.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/hostile_replies.hpp"

namespace {

using orvochain_core::JsonMemory;
using orvochain_core::OutsideRecord;
using orvochain_core::read_outside_record;

constexpr OutsideRecord kRecord{"the test service", "a test record", 64u << 10, 256u << 10};

// A reply is read within both bounds: its text up to the last byte allowed,
// and its document only as far as the memory it may take, whatever its shape;
// what the document took is told to a caller that asks.
TEST(OutsideRecord, ARepliesTextAndDocumentStayWithinTheBound) {
  const std::string too_long = "the reply from the test service is longer than the 65536 bytes a test record can be";
  const std::string too_large =
      "the reply from the test service would take more than the 262144 bytes of memory a test record can take once "
      "read";
  const std::string padded = R"({"a":")" + std::string(kRecord.text_bytes - 8, 'x') + R"("})";
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> error;  // none: read
  };
  const Case cases[] = {
      {"a text as long as the record may be", padded, std::nullopt},
      {"one byte more", padded + " ", too_long},
      {"spaces around a small value", std::string(kRecord.text_bytes - 2, ' ') + "{}", std::nullopt},
      {"empty arrays filling the text", orvo_test::json_list_of("[]", kRecord.text_bytes), too_large},
      {"short texts filling the text", orvo_test::json_list_of(R"("http://a:1")", kRecord.text_bytes), too_large},
      {"empty objects filling the text", orvo_test::json_list_of("{}", kRecord.text_bytes), too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JsonMemory memory{.limit = 1};  // the record's bound replaces the caller's limit
    for (JsonMemory* told : {&memory, static_cast<JsonMemory*>(nullptr)}) {
      auto read = read_outside_record(c.body, kRecord, {.memory = told});
      if (!c.error) {
        ASSERT_TRUE(read.has_value()) << read.error().message;
        continue;
      }
      ASSERT_FALSE(read.has_value());
      EXPECT_TRUE(read.error().past_bound);
      EXPECT_EQ(read.error().message, *c.error);
    }
    EXPECT_EQ(memory.exceeded, c.error == too_large);
    if (!c.error) {
      EXPECT_LE(memory.taken, kRecord.document_bytes);
    }
  }

  // Not past the bound, only no record: the reader's own words, for the caller to set.
  auto deep = read_outside_record(std::string(200, '[') + std::string(200, ']'), kRecord, {.max_depth = 128});
  ASSERT_FALSE(deep.has_value());
  EXPECT_FALSE(deep.error().past_bound);
  EXPECT_EQ(deep.error().message.find("nesting deeper than 128 levels"), 0u) << deep.error().message;
  auto duplicate = read_outside_record(R"({"a":1,"a":2})", kRecord, {.reject_duplicate_keys = true});
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_FALSE(duplicate.error().past_bound);
}

// A request made with the record's text as its limit: a body past it is named
// by its source, whichever bound of the client cut it; other failures keep the
// client's words.
TEST(OutsideRecord, ARequestFailureNamesTheSourceOnlyForABodyPastTheBound) {
  using orvo_platform::HttpErrc;
  using orvo_platform::HttpError;
  const std::string too_long = "the reply from the test service is longer than the 65536 bytes a test record can be";
  EXPECT_EQ(orvochain_core::outside_request_failure(HttpError{HttpErrc::body_cut, "cut"}, kRecord), too_long);
  EXPECT_EQ(orvochain_core::outside_request_failure(HttpError{HttpErrc::body_too_large, "large"}, kRecord), too_long);
  EXPECT_EQ(orvochain_core::outside_request_failure(HttpError{HttpErrc::timeout, "request to x timed out"}, kRecord),
            "request to x timed out");
  EXPECT_EQ(orvochain_core::outside_request_failure(HttpError{HttpErrc::transport, "refused"}, kRecord), "refused");
}

}  // namespace
