/*
 * Reads NFT tokens, metadata and attributes from JSON through tables of fields, and writes
 * metadata back as JSON. Each record reader hands jr::record a table of entries (key, whether it
 * is required, and a setter), and each setter parses one member and stores it through assign. The
 * token reader nests the metadata reader, which reads its attribute list through the attribute
 * reader. finish turns the shared reader's structured error into a plain string for the public
 * readers. The metadata writer is one template for both JSON types, so the type chosen decides the
 * key order.
 */
#include "core/nft.hpp"

#include <nlohmann/json.hpp>

#include "core/detail/json_form_read.hpp"
#include "core/time.hpp"

namespace orvochain_core {

namespace jr = json_read;
using jr::Field;
using jr::Read;

namespace {

// A failed read is passed on as it is and the member is left untouched; on success the value is
// moved into the member.
template <class T, class M>
Read<void> assign(Read<T> r, M& member) {
  if (!r) return std::unexpected(std::move(r.error()));
  member = std::move(*r);
  return {};
}

// Wraps jr::text in jr::optional; every optional string member in the tables below is read through
// it.
Read<std::optional<std::string>> optional_text(const Json& v) { return jr::optional<std::string>(v, jr::text); }

// The flag marks a required key, so display_type alone may be absent. The entries keep the
// struct's member order, which is the order the array form lists its fields in.
constexpr Field<NFTAttribute> kAttributeFields[] = {
    {"trait_type", true, [](const Json& v, NFTAttribute& a) { return assign(jr::text(v), a.trait_type); }},
    {"value", true, [](const Json& v, NFTAttribute& a) { return assign(jr::text(v), a.value); }},
    {"display_type", false, [](const Json& v, NFTAttribute& a) { return assign(optional_text(v), a.display_type); }},
};

Read<NFTAttribute> read_attribute(const Json& v) {
  return jr::record<NFTAttribute>(v, "struct NFTAttribute", kAttributeFields);
}

// attributes is required and is read as a list, with each item going through read_attribute.
constexpr Field<NFTMetadata> kMetadataFields[] = {
    {"name", true, [](const Json& v, NFTMetadata& m) { return assign(jr::text(v), m.name); }},
    {"description", true, [](const Json& v, NFTMetadata& m) { return assign(jr::text(v), m.description); }},
    {"image", true, [](const Json& v, NFTMetadata& m) { return assign(jr::text(v), m.image); }},
    {"attributes", true,
     [](const Json& v, NFTMetadata& m) { return assign(jr::list<NFTAttribute>(v, read_attribute), m.attributes); }},
    {"external_url", false, [](const Json& v, NFTMetadata& m) { return assign(optional_text(v), m.external_url); }},
    {"animation_url", false, [](const Json& v, NFTMetadata& m) { return assign(optional_text(v), m.animation_url); }},
    {"background_color", false,
     [](const Json& v, NFTMetadata& m) { return assign(optional_text(v), m.background_color); }},
};

Read<NFTMetadata> read_metadata(const Json& v) {
  return jr::record<NFTMetadata>(v, "struct NFTMetadata", kMetadataFields);
}

// token_id is read as unsigned and minted_at as signed 64-bit, matching their members. The
// metadata is optional and, when present, is read as a whole NFTMetadata record.
constexpr Field<NFTToken> kTokenFields[] = {
    {"token_id", true, [](const Json& v, NFTToken& t) { return assign(jr::u64(v), t.token_id); }},
    {"collection_address", true, [](const Json& v, NFTToken& t) { return assign(jr::text(v), t.collection_address); }},
    {"owner", true, [](const Json& v, NFTToken& t) { return assign(jr::text(v), t.owner); }},
    {"token_uri", true, [](const Json& v, NFTToken& t) { return assign(jr::text(v), t.token_uri); }},
    {"metadata", false,
     [](const Json& v, NFTToken& t) { return assign(jr::optional<NFTMetadata>(v, read_metadata), t.metadata); }},
    {"minted_at", true, [](const Json& v, NFTToken& t) { return assign(jr::i64(v), t.minted_at); }},
    {"approved", false, [](const Json& v, NFTToken& t) { return assign(optional_text(v), t.approved); }},
};

// Keeps only the error's text, so each public reader returns a std::string error just as the parse
// step does.
template <class T>
std::expected<T, std::string> finish(Read<T> r) {
  if (!r) return std::unexpected(r.error().text());
  return std::move(*r);
}

// Builds the metadata in either JSON flavour: the generic one sorts its keys,
// the ordered one keeps the declaration order of the document.
template <class J>
J metadata_value(const NFTMetadata& m) {
  // An absent optional string becomes JSON null, so every key is written whatever the record
  // holds.
  auto opt = [](const std::optional<std::string>& v) { return v ? J(*v) : J(nullptr); };
  J attributes = J::array();
  for (const auto& a : m.attributes) {
    J attr = J::object();
    attr["trait_type"] = a.trait_type;
    attr["value"] = a.value;
    attr["display_type"] = opt(a.display_type);
    attributes.push_back(std::move(attr));
  }
  J doc = J::object();
  doc["name"] = m.name;
  doc["description"] = m.description;
  doc["image"] = m.image;
  doc["attributes"] = std::move(attributes);
  doc["external_url"] = opt(m.external_url);
  doc["animation_url"] = opt(m.animation_url);
  doc["background_color"] = opt(m.background_color);
  return doc;
}

}  // namespace

// created_at is read from the clock at call time, so two calls may differ. The maps start empty by
// default construction.
ORV721Contract ORV721Contract::create(std::string address, std::string name, std::string symbol,
                                      std::string description, std::string base_uri, std::string owner,
                                      std::uint8_t storage_type) {
  ORV721Contract c;
  c.collection.address = std::move(address);
  c.collection.name = std::move(name);
  c.collection.symbol = std::move(symbol);
  c.collection.description = std::move(description);
  c.collection.base_uri = std::move(base_uri);
  c.collection.owner = std::move(owner);
  c.collection.max_supply = std::nullopt;
  c.collection.total_supply = 0;
  c.collection.created_at = UtcTime::now().unix_seconds();
  c.collection.storage_type = storage_type;
  return c;
}

std::expected<NFTToken, std::string> read_nft_token(const Json& value) {
  return finish(jr::record<NFTToken>(value, "struct NFTToken", kTokenFields));
}

std::expected<NFTMetadata, std::string> read_nft_metadata(const Json& value) { return finish(read_metadata(value)); }

std::expected<NFTAttribute, std::string> read_nft_attribute(const Json& value) {
  return finish(read_attribute(value));
}

std::expected<NFTToken, std::string> parse_nft_token(std::string_view text) {
  JsonParseOptions options;
  options.reject_duplicate_keys = true;
  auto value = parse_json(text, options);
  // A parse error is returned unchanged, so only a parsed value reaches the token reader.
  if (!value) return std::unexpected(value.error());
  return read_nft_token(*value);
}

Json nft_metadata_to_json(const NFTMetadata& metadata) { return metadata_value<Json>(metadata); }

// An indent of -1 dumps compactly and 2 indents by two spaces. With ensure_ascii set to false,
// non-ASCII text stays as UTF-8 instead of being escaped.
std::string nft_metadata_document(const NFTMetadata& metadata, bool pretty) {
  // Replace rather than throw on invalid UTF-8 in a text: no exception leaves here.
  return metadata_value<nlohmann::ordered_json>(metadata).dump(pretty ? 2 : -1, ' ', false,
                                                               nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace orvochain_core
