/*
 * Tests reading NFT tokens and metadata from JSON, both as keyed objects and as positional arrays,
 * and the error text each malformed input produces. They also check that the metadata writer emits
 * every key in a fixed order and reads back equal, and that an ORV721Contract starts empty and
 * copies by value. The parse helper feeds every reader, so a bad literal is reported at the parse
 * step rather than as a confusing read error.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/nft.hpp"

namespace {

using namespace orvochain_core;

// EXPECT rather than ASSERT lets the test go on; on bad text a default Json is returned, which the
// following read then refuses with its own error.
Json parse(std::string_view text) {
  auto v = parse_json(text);
  EXPECT_TRUE(v) << v.error();
  return v.value_or(Json());
}

// Object form with every required field and one metadata attribute but no "approved" key, so the
// reads below can check that a missing optional comes back empty.
constexpr std::string_view kToken =
    R"({"token_id":7,"collection_address":"0xc","owner":"0xo","token_uri":"orvo://t","minted_at":1700000000,)"
    R"("metadata":{"name":"N","description":"D","image":"ipfs://i","attributes":[{"trait_type":"eyes","value":"blue"}]}})";

TEST(NftToken, ReadsObjectsAndArrays) {
  auto t = read_nft_token(parse(kToken));
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->token_id, 7u);
  EXPECT_EQ(t->minted_at, 1700000000);
  EXPECT_FALSE(t->approved);
  ASSERT_TRUE(t->metadata);
  ASSERT_EQ(t->metadata->attributes.size(), 1u);
  EXPECT_EQ(t->metadata->attributes[0].value, "blue");
  // The attribute has no display_type key, so it reads as an empty optional.
  EXPECT_FALSE(t->metadata->attributes[0].display_type);

  // A null in an optional field reads as absent, and the unknown "extra" key is ignored rather
  // than refused.
  Json with_nulls = parse(kToken);
  with_nulls["metadata"] = nullptr;
  with_nulls["approved"] = nullptr;
  with_nulls["extra"] = Json::object({{"k", 1}});
  auto n = read_nft_token(with_nulls);
  ASSERT_TRUE(n) << n.error();
  EXPECT_FALSE(n->metadata);
  EXPECT_FALSE(n->approved);

  // Positional form with seven elements: token_id, collection_address, owner, token_uri, metadata,
  // minted_at and approved. A minted_at of -1 is accepted because the field is a signed 64-bit
  // value.
  auto arr = read_nft_token(parse(R"([7,"0xc","0xo","orvo://t",null,-1,"0xa"])"));
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(arr->minted_at, -1);
  EXPECT_EQ(arr->approved, "0xa");
}

TEST(NftToken, RefusesWithClearErrors) {
  // Each text must be refused, with every wanted string somewhere in the error.
  // 9223372036854775808 is 2^63, one past the largest i64. Six elements is one too few for the
  // seven-field array, and eight is one too many.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> wanted;
  } const cases[] = {
      {"minted_at fraction", R"({"token_id":1,"collection_address":"c","owner":"o","token_uri":"u","minted_at":1.5})",
       {"floating point", "i64"}},
      {"minted_at above i64",
       R"({"token_id":1,"collection_address":"c","owner":"o","token_uri":"u","minted_at":9223372036854775808})",
       {"invalid value", "i64"}},
      {"negative token id", R"({"token_id":-1,"collection_address":"c","owner":"o","token_uri":"u","minted_at":1})",
       {"invalid value", "u64"}},
      {"missing owner", R"({"token_id":1,"collection_address":"c","token_uri":"u","minted_at":1})",
       {"missing field `owner`"}},
      {"six elements", R"([7,"c","o","u",null,1])", {"struct NFTToken with 7 elements"}},
      {"eight elements", R"([7,"c","o","u",null,1,null,1])", {"fewer elements in array"}},
      {"a number", "5", {"expected struct NFTToken"}},
      {"metadata without attributes",
       R"({"token_id":1,"collection_address":"c","owner":"o","token_uri":"u","minted_at":1,)"
       R"("metadata":{"name":"n","description":"d","image":"i"}})",
       {"missing field `attributes`"}},
      {"numeric attribute value",
       R"({"token_id":1,"collection_address":"c","owner":"o","token_uri":"u","minted_at":1,)"
       R"("metadata":{"name":"n","description":"d","image":"i","attributes":[{"trait_type":"t","value":5}]}})",
       {"invalid type", "integer `5`", "metadata.attributes[0].value"}},
      {"metadata as two-element array",
       R"({"token_id":1,"collection_address":"c","owner":"o","token_uri":"u","minted_at":1,"metadata":["n","d"]})",
       {"struct NFTMetadata with 7 elements"}},
      {"attribute as string",
       R"({"token_id":1,"collection_address":"c","owner":"o","token_uri":"u","minted_at":1,)"
       R"("metadata":{"name":"n","description":"d","image":"i","attributes":["x"]}})",
       {"expected struct NFTAttribute"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = read_nft_token(parse(c.text));
    // ASSERT stops at the first accepted case, so error() below is never called on a value.
    ASSERT_FALSE(t);
    for (const auto& w : c.wanted) EXPECT_NE(t.error().find(w), std::string::npos) << t.error();
  }
  // Duplicate keys are refused when the text is read with that option.
  auto dup = parse_nft_token(R"({"token_id":1,"token_id":2,"collection_address":"c","owner":"o","token_uri":"u","minted_at":1})");
  ASSERT_FALSE(dup);
  EXPECT_NE(dup.error().find("token_id"), std::string::npos) << dup.error();
  // The same reader accepts kToken, so the refusal above comes from the repeated key alone.
  EXPECT_TRUE(parse_nft_token(kToken));
}

TEST(NftMetadata, WriterKeepsEveryKey) {
  // One attribute has no display_type and all three trailing optional fields are empty, so the
  // writer must emit nulls for them.
  NFTMetadata m{"Cat", "A \"cat\"", "ipfs://x", {{"eyes", "blue", std::nullopt}, {"age", "3", "number"}},
                std::nullopt, std::nullopt, std::nullopt};
  // Absent optionals are written as null, not dropped, in the fixed order name, description,
  // image, attributes, then the three URL and colour keys; the inner quotes are escaped.
  EXPECT_EQ(nft_metadata_document(m, false),
            R"({"name":"Cat","description":"A \"cat\"","image":"ipfs://x","attributes":[)"
            R"({"trait_type":"eyes","value":"blue","display_type":null},)"
            R"({"trait_type":"age","value":"3","display_type":"number"}],)"
            R"("external_url":null,"animation_url":null,"background_color":null})");
  // With pretty set to true the output is indented by two spaces, one key per line.
  EXPECT_TRUE(nft_metadata_document(m, true).starts_with("{\n  \"name\": \"Cat\",\n  \"description\""));

  const Json v = nft_metadata_to_json(m);
  // Dumping the Json value itself puts animation_url first, so its key order differs from the
  // document writer's fixed order.
  EXPECT_EQ(dump_compact(v).substr(0, 14), R"({"animation_ur)");
  // Reading back both the pretty text and the Json value gives m again, with the nulls returning
  // as empty optionals.
  auto back = read_nft_metadata(parse(nft_metadata_document(m, true)));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, m);
  EXPECT_EQ(read_nft_metadata(v), m);
}

TEST(Orv721Contract, CreateAndDeepCopy) {
  // Taken before create, so created_at may land in the next second; the check below allows 1
  // second either way.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  ORV721Contract c = ORV721Contract::create("0xc", "Cats", "CAT", "d", "orvo://", "0xo", 2);
  EXPECT_EQ(c.collection.address, "0xc");
  EXPECT_EQ(c.collection.owner, "0xo");
  EXPECT_EQ(c.collection.storage_type, 2);
  // No max_supply was passed, so it stays empty, and total_supply starts at zero.
  EXPECT_FALSE(c.collection.max_supply);
  EXPECT_EQ(c.collection.total_supply, 0u);
  EXPECT_LE(std::llabs(c.collection.created_at - now), 1);
  EXPECT_TRUE(c.tokens.empty() && c.owner_tokens.empty() && c.token_approvals.empty() &&
              c.operator_approvals.empty());

  c.tokens[1] = NFTToken{1, "0xc", "0xo", "u", std::nullopt, 5, std::nullopt};
  c.owner_tokens["0xo"] = {1};
  // Each change below goes to the copy's nested maps and vectors; the original keeping every value
  // shows the copy holds its own data.
  ORV721Contract copy = c;
  copy.collection.name = "Dogs";
  copy.tokens[1].owner = "0xp";
  copy.owner_tokens["0xo"].push_back(2);
  copy.operator_approvals["0xo"]["0xq"] = true;
  EXPECT_EQ(c.collection.name, "Cats");
  EXPECT_EQ(c.tokens[1].owner, "0xo");
  EXPECT_EQ(c.owner_tokens["0xo"].size(), 1u);
  EXPECT_TRUE(c.operator_approvals.empty());
}

}  // namespace
