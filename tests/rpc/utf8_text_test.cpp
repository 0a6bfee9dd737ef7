/*
 * Checks three text helpers from the RPC layer by feeding fixed byte strings and comparing exact
 * output bytes. The helpers are lossy UTF-8 decoding, which replaces each maximal ill-formed
 * subpart once, trimming of request bodies, and cutting text to a byte limit without splitting a
 * character.
 */
#include "rpc/utf8_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using orvochain_fullnode_wallet::rpc::decode_utf8_lossy;
using orvochain_fullnode_wallet::rpc::trim_request_body;
using orvochain_fullnode_wallet::rpc::utf8_prefix;

using namespace std::string_view_literals;

// The UTF-8 bytes of U+FFFD, the replacement character that most expected outputs are built from.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(DecodeUtf8Lossy, ReplacesEachMaximalIllFormedSubpartOnce) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  // A truncated sequence collapses to one replacement, e.g. "a\xE2\x82" gives "a" plus one. Bytes
  // that cannot begin a valid sequence get one replacement each, so the three-byte surrogate
  // yields three and the four-byte value above U+10FFFF yields four.
  const Case cases[] = {
      {"ascii unchanged", "{\"a\":1}", "{\"a\":1}"},
      {"valid multi-byte unchanged", "h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80" "b", "a" + kFffd + "b"},
      {"two lone continuations", "\x80\x80", kFffd + kFffd},
      {"truncated 3-byte at end", "a\xE2\x82", "a" + kFffd},
      {"truncated 4-byte before ascii", "\xF0\x9F\x98" "x", kFffd + "x"},
      {"overlong 2-byte lead", "\xC0\xAF", kFffd + kFffd},
      {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"invalid lead bytes", "\xFE\xFF", kFffd + kFffd},
      {"replacement char kept", kFffd, kFffd},
  };
  for (const auto& c : cases) {
    // Labels any failure below with the case name, since all cases share one EXPECT_EQ.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_utf8_lossy(c.in), c.want);
  }
}

TEST(TrimRequestBody, StripsNulsThenUnicodeWhiteSpace) {
  // Trailing NULs go first, which exposes the newline before them to the white-space trim at the
  // end.
  EXPECT_EQ(trim_request_body(" \t\r\n{}\n\0\0"sv), std::string_view("{}"));
  // U+00A0, U+2003 and U+3000 are white space too.
  EXPECT_EQ(trim_request_body("\xC2\xA0\xE2\x80\x83{}\xE3\x80\x80"), "{}");
  // A NUL followed by white space stays: NULs are only stripped from the very end.
  EXPECT_EQ(trim_request_body("{}\0 "sv), "{}\0"sv);
  EXPECT_EQ(trim_request_body("\0\0 \n"sv), "\0\0"sv);  // NULs are not white space
  // Non-white-space multi-byte characters at both ends stay.
  EXPECT_EQ(trim_request_body("\xC3\xA9x\xC3\xA9"), "\xC3\xA9x\xC3\xA9");
}

TEST(Utf8Prefix, StopsBeforeACharacterThatStraddlesTheLimit) {
  const std::string text = std::string(99, 'a') + "\xC3\xA9" + "tail";  // é occupies bytes 100 and 101
  // A limit of 100 would cut the two-byte é in half, so the prefix stops at the 99 'a' bytes.
  EXPECT_EQ(utf8_prefix(text, 100), std::string(99, 'a'));
  // Pure ASCII is cut at exactly the limit.
  EXPECT_EQ(utf8_prefix(std::string(150, 'b'), 100).size(), 100u);
  // Input shorter than the limit comes back whole.
  EXPECT_EQ(utf8_prefix("short", 100), "short");
}

}  // namespace
