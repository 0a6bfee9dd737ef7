/*
 * Reads one JSON element of a node's per-owner NFT list into NFTDisplayInfo, checking the required
 * keys in a fixed order and stopping at the first fault. kind_text describes an unexpected value
 * for the error text, and required_text handles each mandatory text field.
 */
#include "wallet/nft_display_info.hpp"

#include <fmt/format.h>

#include "platform/log_text.hpp"

namespace orvochain_fullnode_wallet::nft_manager {
namespace {

using orvochain_core::Json;

// The JSON kind as the reader's messages name it.
std::string kind_text(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    // The value may be anything the node sent: escaped and cut, as outside text in a line.
    case Json::value_t::string: return "string " + orvo_platform::log_text(v.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::number_float: return fmt::format("floating point `{}`", orvochain_core::dump_compact(v));
    // The remaining kinds reach this branch, signed and unsigned integers among them, and are
    // printed compactly.
    default: return fmt::format("integer `{}`", orvochain_core::dump_compact(v));
  }
}

// Gives a copy of the text, or "missing field" or "invalid type" naming the key and the kind
// found.
std::expected<std::string, std::string> required_text(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end()) return std::unexpected(fmt::format("missing field `{}`", key));
  if (!it->is_string()) return std::unexpected(fmt::format("invalid type: {}, expected a string for key `{}`", kind_text(*it), key));
  return it->get<std::string>();
}

}  // namespace

std::expected<NFTDisplayInfo, std::string> read_nft_display_info(const Json& value) {
  if (!value.is_object()) {
    return std::unexpected(fmt::format("invalid type: {}, expected struct NFTDisplayInfo", kind_text(value)));
  }
  // The token is checked first, so an element missing both token and owner reports the token.
  const auto token_it = value.find("token");
  if (token_it == value.end()) return std::unexpected(std::string("missing field `token`"));
  // The token reader's own error text is passed through unchanged.
  auto token = orvochain_core::read_nft_token(*token_it);
  if (!token) return std::unexpected(token.error());

  auto collection_name = required_text(value, "collection_name");
  if (!collection_name) return std::unexpected(collection_name.error());
  auto owner = required_text(value, "owner");
  if (!owner) return std::unexpected(owner.error());

  std::optional<std::string> image_data;
  // Absent and null both leave image_data empty; any other non-text value is an error.
  if (const auto it = value.find("image_data"); it != value.end() && !it->is_null()) {
    if (!it->is_string()) {
      return std::unexpected(
          fmt::format("invalid type: {}, expected a string for key `image_data`", kind_text(*it)));
    }
    image_data = it->get<std::string>();
  }
  return NFTDisplayInfo{std::move(*token), std::move(*collection_name), std::move(*owner), std::move(image_data)};
}

}  // namespace orvochain_fullnode_wallet::nft_manager
