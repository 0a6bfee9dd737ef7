/*
 * Checks the wallet record codec: encode_wallet_file must write one fixed pretty-printed JSON
 * layout, and decode_wallet_file must read it back to an equal WalletInfo. Round trips cover
 * escaping of quotes, backslashes and control bytes, the whole u128 balance range, and records
 * already on disk, which must be written again byte for byte. The reader is tested for the shapes
 * it accepts: any key order, unknown keys skipped, absent salt and key, and arrays of four or six.
 * It is also tested for the inputs it refuses, where each error must be non-empty and hold a given
 * piece of text.
 */
#include "wallet/wallet_file.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using orvochain_fullnode_wallet::wallet_manager::decode_wallet_file;
using orvochain_fullnode_wallet::wallet_manager::encode_wallet_file;
using orvochain_fullnode_wallet::wallet_manager::WalletInfo;

// All bits set, the largest u128 balance: 340282366920938463463374607431768211455, the 2^128 - 1
// that the layout and the refusal tests spell out.
constexpr auto kMax = ~static_cast<orvochain_core::u128>(0);
constexpr const char* kAddress = "0x00112233445566778899aabbccddeeff00112233";

TEST(WalletFile, WriterProducesTheExactLayout) {
  // The name holds every kind of character the escaper treats differently: quote, backslash, the
  // five short C0 escapes, two other C0 bytes, DEL, a blank and a two-byte UTF-8 sequence.
  WalletInfo w{
      .name = "q\"b\\s\b\f\n\r\t\x01\x1f\x7f \xc3\xa9",
      .address = orvochain_crypto::Address::from(kAddress),
      .balance = kMax,
      .is_default = true,
      .encrypted_private_key = "00ff",
      .salt = "73616c74",
  };
  const std::string want =
      "{\n"
      "  \"name\": \"q\\\"b\\\\s\\b\\f\\n\\r\\t\\u0001\\u001f\x7f \xc3\xa9\",\n"
      "  \"address\": \"0x00112233445566778899aabbccddeeff00112233\",\n"
      "  \"balance\": 340282366920938463463374607431768211455,\n"
      "  \"is_default\": true,\n"
      "  \"encrypted_private_key\": \"00ff\",\n"
      "  \"salt\": \"73616c74\"\n"
      "}";
  EXPECT_EQ(encode_wallet_file(w), want);
  // The writer's exact text must also be valid reader input that gives back the same record.
  auto back = decode_wallet_file(want);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, w);

  // Second pass: an empty name, a zero balance and a false flag are still written out as keys, not
  // left out.
  w.is_default = false;
  w.balance = 0;
  w.name = "";
  const auto text = encode_wallet_file(w);
  EXPECT_NE(text.find("  \"name\": \"\",\n"), std::string::npos);
  EXPECT_NE(text.find("  \"balance\": 0,\n  \"is_default\": false,\n"), std::string::npos);
  EXPECT_EQ(decode_wallet_file(text).value(), w);
}

// Files as the earlier writer wrote them (its own string escaper) read back and
// are written again byte for byte: quotes, backslashes, C0 escapes, and DEL, C1,
// U+2028 and pictographs left as they are.
TEST(WalletFile, ExistingFilesAreWrittenAgainByteForByte) {
  // The second record has an address that is not hex and an empty key and salt, so the reader
  // checks neither the address text nor the key material.
  const std::string files[] = {
      "{\n"
      "  \"name\": \"Main wallet \xf0\x9f\x92\xbc\",\n"
      "  \"address\": \"0x00112233445566778899aabbccddeeff00112233\",\n"
      "  \"balance\": 1000000000000000000,\n"
      "  \"is_default\": true,\n"
      "  \"encrypted_private_key\": \"8f333fc0f8b015d9f5badbba39a890dda5c1905f976d69138ec4728810d899e9ce6d3\",\n"
      "  \"salt\": \"0011223344556677\"\n"
      "}",
      "{\n"
      "  \"name\": \"q\\\"b\\\\s\\b\\f\\n\\r\\t\\u0000\\u001b\x7f\xc2\x9b\xe2\x80\xa8 \xc3\xa9\",\n"
      "  \"address\": \"not an address\",\n"
      "  \"balance\": 0,\n"
      "  \"is_default\": false,\n"
      "  \"encrypted_private_key\": \"\",\n"
      "  \"salt\": \"\"\n"
      "}",
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file);
    auto wallet = decode_wallet_file(file);
    ASSERT_TRUE(wallet) << wallet.error();
    // Decoding and then encoding must give the input exactly, so a store that loads and saves its
    // wallets leaves their files untouched.
    EXPECT_EQ(encode_wallet_file(*wallet), file);
  }
  // A name that is no UTF-8 is written so that it reads back (the earlier
  // writer wrote the bytes as they were, and the file could not be read).
  WalletInfo odd{.name = "a\xff", .address = orvochain_crypto::Address::from(kAddress)};
  // A 0xff byte cannot appear in UTF-8; the writer puts U+FFFD (EF BF BD) in its place, so the
  // file it writes can still be read.
  auto back = decode_wallet_file(encode_wallet_file(odd));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->name, "a\xef\xbf\xbd");
}

TEST(WalletFile, ReaderAcceptsEveryAllowedShape) {
  struct Case {
    const char* name;
    std::string text;
    WalletInfo want;
  };
  const auto addr = orvochain_crypto::Address::from("any text is an address here");
  const Case cases[] = {
      {"keys in another order, blanks, unknown keys skipped",
       " {\"salt\":\"ab\" ,\r\n\t\"is_default\":false,\"extra\":{\"deep\":[1,null,{}]},"
       "\"balance\":5,\"address\":\"any text is an address here\",\"name\":\"n\",\"encrypted_private_key\":\"cd\"} \n",
       {"n", addr, 5, false, "cd", "ab"}},
      {"a key twice inside a skipped value",
       R"({"name":"n","extra":{"k":1,"k":2,"deep":[{"a":0,"a":0}]},"address":"any text is an address here",)"
       R"("balance":5,"is_default":false})",
       {"n", addr, 5, false, "", ""}},
      {"salt and key absent read as empty",
       R"({"name":"n","address":"any text is an address here","balance":0,"is_default":true})",
       {"n", addr, 0, true, "", ""}},
      {"largest balance", R"({"name":"","address":"any text is an address here","balance":)"
                          "340282366920938463463374607431768211455" R"(,"is_default":false})",
       {"", addr, kMax, false, "", ""}},
      {"array of four", R"(["n","any text is an address here",7,true])", {"n", addr, 7, true, "", ""}},
      {"array of six", R"(["n","any text is an address here",7,false,"k","s"])", {"n", addr, 7, false, "k", "s"}},
      {"escaped unicode in strings", R"({"name":"\u00e9\ud83d\ude00","address":"any text is an address here",)"
                                     R"("balance":1,"is_default":false})",
       {"\xc3\xa9\xf0\x9f\x98\x80", addr, 1, false, "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_wallet_file(c.text);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.want);
  }
}

TEST(WalletFile, ReaderRefusesMalformedAndHostileFiles) {
  const std::string base_head = R"({"name":"n","address":"a",)";
  struct Case {
    const char* name;
    std::string text;
    const char* error_part;  // a piece the error must contain ("" for any)
  };
  // A duplicate is refused only among the record's own keys; repeats inside a skipped value pass,
  // as the accepting test shows. null is refused even for salt and key, though leaving them out is
  // allowed. A balance must be a plain non-negative integer no larger than 2^128 - 1, so -0,
  // fractions, exponents and quoted numbers fail.
  const Case cases[] = {
      {"empty file", "", ""},
      {"not JSON", "wallet", ""},
      {"truncated", R"({"name":"n","address":"a","bala)", ""},
      {"string at top level", R"("wallet")", "struct WalletInfo"},
      {"number at top level", "42", "struct WalletInfo"},
      {"null at top level", "null", "struct WalletInfo"},
      {"missing is_default", base_head + R"("balance":1})", "is_default"},
      {"missing balance", base_head + R"("is_default":true})", "balance"},
      {"missing name", R"({"address":"a","balance":1,"is_default":true})", "name"},
      {"duplicate key", base_head + R"("balance":1,"is_default":true,"name":"m"})", "duplicate"},
      {"null name", R"({"name":null,"address":"a","balance":1,"is_default":true})", "name"},
      {"null salt", base_head + R"("balance":1,"is_default":true,"salt":null})", "salt"},
      {"null key", base_head + R"("balance":1,"is_default":true,"encrypted_private_key":null})",
       "encrypted_private_key"},
      {"negative balance", base_head + R"("balance":-1,"is_default":true})", "balance"},
      {"negative zero balance", base_head + R"("balance":-0,"is_default":true})", "balance"},
      {"fractional balance", base_head + R"("balance":1.5,"is_default":true})", "balance"},
      {"balance with exponent", base_head + R"("balance":1e3,"is_default":true})", "balance"},
      {"balance of 2^128", base_head + R"("balance":340282366920938463463374607431768211456,"is_default":true})",
       "\"balance\": an integer above 2^128 - 1"},
      {"huge balance", base_head + R"("balance":)" + std::string(400, '9') + R"(,"is_default":true})", ""},
      {"balance as text", base_head + R"("balance":"1","is_default":true})", "balance"},
      {"flag as text", base_head + R"("balance":1,"is_default":"true"})", "is_default"},
      {"flag as number", base_head + R"("balance":1,"is_default":1})", "is_default"},
      {"name as number", R"({"name":1,"address":"a","balance":1,"is_default":true})", "name"},
      {"trailing characters", base_head + R"("balance":1,"is_default":true} x)", ""},
      {"NUL then junk after the record", base_head + R"("balance":1,"is_default":true})" + std::string(1, '\0') + " junk",
       "NUL"},
      {"leading byte-order mark", "\xEF\xBB\xBF" + base_head + R"("balance":1,"is_default":true})", "byte-order mark"},
      {"two objects", base_head + R"("balance":1,"is_default":true}{})", ""},
      {"invalid UTF-8", "{\"name\":\"\xff\",\"address\":\"a\",\"balance\":1,\"is_default\":true}", "UTF-8"},
      {"lone surrogate escape", base_head + R"("balance":1,"is_default":true,"salt":"\udc00"})", ""},
      {"array too short", R"(["n","a",1])", "struct WalletInfo"},
      {"array too long", R"(["n","a",1,true,"k","s","x"])", "struct WalletInfo"},
      {"array in wrong order", R"(["n","a",true,1])", ""},
      {"nested too deep", base_head + R"("balance":1,"is_default":true,"x":)" + std::string(300, '[') +
                              std::string(300, ']') + "}",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_wallet_file(c.text);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
    // find("") returns 0, so an empty error_part only requires that some error is given.
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
  }
}

}  // namespace
