/*
 * Unit tests for the contract storage codecs, with no node or chain involved. Counters are decimal
 * ASCII text. u64 values are exactly eight little-endian bytes, and u128 values are read from a
 * sixteen-byte little-endian prefix. Owner lists are JSON arrays of u64, and token records are
 * compact JSON with sorted keys. Storage keys keep their text as given. The same file covers the
 * UTF-8 check, Unicode White_Space trimming and the comma splitting of call arguments.
 */
#include "rpc/contract_storage.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "rpc/contract_call.hpp"
#include "core/unicode_text.hpp"

namespace {

using namespace std::literals;
namespace storage = orvochain_fullnode_wallet::rpc::contract_storage;
using orvochain_core::u128;
using storage::Bytes;

// Copies characters to bytes one-for-one. text() below reverses it, so byte results can be
// compared as strings.
Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// parse_u32_number and decode_counter must agree on every case. Leading zeros and a single plus
// sign are allowed. Any other sign, space, fraction or non-ASCII digit is refused, and so is
// 4294967296, which is one past the u32 maximum.
TEST(ContractStorageNumbers, ItemAndCounterRules) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> u32;
  };
  const Case cases[] = {
      {"0", 0u},           {"+7", 7u},         {"007", 7u},          {"4294967295", 4294967295u},
      {"4294967296", {}},  {"", {}},           {"+", {}},            {"-1", {}},
      {"++1", {}},         {"1.5", {}},        {" 1", {}},           {"abc", {}},
      {"１", {}},  // a full-width digit is not an ASCII digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(storage::parse_u32_number(c.text), c.u32);
    EXPECT_EQ(storage::decode_counter(bytes(c.text)), c.u32);
  }
  // The u128 parser takes exactly up to 2^128 − 1 and refuses the next value.
  EXPECT_EQ(storage::parse_u128_number("340282366920938463463374607431768211455"), orvochain_core::kU128Max);
  EXPECT_EQ(storage::parse_u128_number("340282366920938463463374607431768211456"), std::nullopt);
  // "+18446744073709551616" is 2^64, one past the u64 range, so a correct result shows that the
  // parser does not overflow at 64 bits.
  EXPECT_EQ(storage::parse_u128_number("+18446744073709551616"), static_cast<u128>(1) << 64);
  // Counters are text: bytes that are not UTF-8 read as no number.
  EXPECT_EQ(storage::decode_counter(Bytes{0xff, '1'}), std::nullopt);
  EXPECT_EQ(text(storage::encode_counter(4294967295u)), "4294967295");
}

// encode_u64 writes little-endian, so the value 1 puts its 1 in the first byte.
TEST(ContractStorageNumbers, FixedWidthValues) {
  const Bytes max64 = storage::encode_u64(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(max64, Bytes(8, 0xff));
  EXPECT_EQ(storage::decode_u64_exact(storage::encode_u64(0x0102030405060708ULL)), 0x0102030405060708ULL);
  EXPECT_EQ(storage::encode_u64(1), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
  // Exactly 8 bytes, nothing else.
  EXPECT_EQ(storage::decode_u64_exact(Bytes(7, 0)), std::nullopt);
  EXPECT_EQ(storage::decode_u64_exact(Bytes(16, 0)), std::nullopt);
  EXPECT_EQ(storage::decode_u64_exact(bytes("100")), std::nullopt);

  // In little-endian order the low byte 0x10 comes first in the encoding, as the next check
  // expects.
  const u128 big = (static_cast<u128>(0x0102030405060708ULL) << 64) | 0x090a0b0c0d0e0f10ULL;
  Bytes encoded = storage::encode_u128(big);
  ASSERT_EQ(encoded.size(), 16u);
  EXPECT_EQ(encoded.front(), 0x10);
  EXPECT_EQ(storage::decode_u128_prefix(encoded), big);
  // Bytes after the sixteenth are ignored; a shorter value is no number.
  encoded.push_back(0xee);
  EXPECT_EQ(storage::decode_u128_prefix(encoded), big);
  EXPECT_EQ(storage::decode_u128_prefix(Bytes(15, 1)), std::nullopt);
}

// Whitespace around the JSON is accepted. The array must hold only non-negative integers within
// the u64 range: 1e2 is refused even though its value is whole. Order and duplicates are kept as
// stored.
TEST(ContractStorageOwnerList, ReadsOnlyArraysOfU64) {
  struct Case {
    const char* text;
    std::optional<std::vector<std::uint64_t>> ids;
  };
  const Case cases[] = {
      {"[]", std::vector<std::uint64_t>{}},
      {"[5,1,5]", std::vector<std::uint64_t>{5, 1, 5}},
      {" [ 18446744073709551615 ] ", std::vector<std::uint64_t>{18446744073709551615ULL}},
      {"[18446744073709551616]", {}},
      {"[-1]", {}},
      {"[1.5]", {}},
      {"[1e2]", {}},
      {"[\"1\"]", {}},
      {"{}", {}},
      {"5", {}},
      {"[1,", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(storage::decode_owner_list(bytes(c.text)), c.ids);
  }
  // Encoding is compact, with no spaces, and keeps duplicates and order.
  const std::vector<std::uint64_t> ids{3, 18446744073709551615ULL, 3};
  EXPECT_EQ(text(storage::encode_owner_list(ids)), "[3,18446744073709551615,3]");
  EXPECT_EQ(text(storage::encode_owner_list({})), "[]");
}

// Keys come out in alphabetical order with no spaces, so the same token always gives the same
// bytes.
TEST(ContractStorageRecords, AreCompactSortedAndEscaped) {
  EXPECT_EQ(text(storage::encode_minted_token("0xAbC", 5, "ipfs://x")),
            R"({"owner":"0xAbC","token_id":5,"token_uri":"ipfs://x"})");
  EXPECT_EQ(text(storage::encode_minted_token("o", std::numeric_limits<std::uint64_t>::max(), "")),
            R"({"owner":"o","token_id":18446744073709551615,"token_uri":""})");
  EXPECT_EQ(text(storage::encode_batch_token(4294967295u, "m", "c")), R"({"id":4294967295,"metadata":"m","owner":"c"})");

  // Quotes, backslashes, control characters and non-ASCII text survive a round trip.
  const std::string nasty = "a\"b\\c\n\x01 é 🎨 \"}";
  // Here the id is a string field, unlike the numeric id of the batch record.
  const Bytes record = storage::encode_interpreter_token(nasty, nasty, "0xC0");
  auto parsed = orvochain_core::parse_json(text(record));
  ASSERT_TRUE(parsed.has_value()) << text(record);
  EXPECT_EQ((*parsed)["id"], nasty);
  EXPECT_EQ((*parsed)["metadata"], nasty);
  EXPECT_EQ((*parsed)["owner"], "0xC0");
  // Escaping must not reorder the keys: "id" still comes first.
  EXPECT_TRUE(text(record).starts_with(R"({"id":")"));

  // An empty value counts as absent, just like a missing one.
  EXPECT_FALSE(storage::token_record_present(std::nullopt));
  EXPECT_FALSE(storage::token_record_present(Bytes{}));
  EXPECT_TRUE(storage::token_record_present(bytes("x")));
}

// No normalising is done: "007" keeps its zeros, and the address keeps its mixed case.
TEST(ContractStorageKeys, KeepTextAsSent) {
  EXPECT_EQ(storage::nft_key(std::uint64_t{0}), "nft_0");
  EXPECT_EQ(storage::nft_key(std::numeric_limits<std::uint64_t>::max()), "nft_18446744073709551615");
  EXPECT_EQ(storage::nft_key(std::string_view("007")), "nft_007");
  EXPECT_EQ(storage::owner_tokens_key("0xABcd"), "owner_tokens_0xABcd");
}

TEST(ContractStorageText, Utf8AndWhiteSpace) {
  using orvochain_core::is_blank;
  using orvochain_core::trim_white_space;
  EXPECT_EQ(storage::utf8_text(bytes("Ünïcødé 🎨")), "Ünïcødé 🎨");
  // In order, these are a lone 0xff, an overlong NUL, a surrogate, a code point above U+10FFFF,
  // and a cut-off three-byte sequence.
  const Bytes ill_formed[] = {{0xff}, {0xc0, 0x80}, {0xed, 0xa0, 0x80}, {0xf4, 0x90, 0x80, 0x80}, {0xe2, 0x82}};
  for (const auto& b : ill_formed) EXPECT_EQ(storage::utf8_text(b), std::nullopt);

  EXPECT_EQ(trim_white_space(" \t a b \n"), "a b");
  EXPECT_EQ(trim_white_space("\u00a0\u3000x\u2028"), "x");  // no-break, ideographic and line separator spaces
  EXPECT_EQ(trim_white_space("\u200bx"), "\u200bx");        // zero-width space is not White_Space
  // NUL is not White_Space, so it stays at the end.
  EXPECT_EQ(trim_white_space("x\0"sv), "x\0"sv);
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \u2003\u00a0"));
  EXPECT_FALSE(is_blank(" . "));
}

// Empty input gives no items, but a single space gives one empty item. Every comma splits,
// including a trailing one, and each item is trimmed with the Unicode White_Space set.
TEST(ContractCallItems, SplitAtEveryCommaAndTrim) {
  using orvochain_fullnode_wallet::rpc::split_call_items;
  using V = std::vector<std::string>;
  EXPECT_EQ(split_call_items(""), V{});
  EXPECT_EQ(split_call_items(" "), V{""});
  EXPECT_EQ(split_call_items("a, b c ,d"), (V{"a", "b c", "d"}));
  EXPECT_EQ(split_call_items("a,,b"), (V{"a", "", "b"}));
  EXPECT_EQ(split_call_items("a,"), (V{"a", ""}));
  EXPECT_EQ(split_call_items(",\u3000é\u00a0"), (V{"", "é"}));
}

}  // namespace
