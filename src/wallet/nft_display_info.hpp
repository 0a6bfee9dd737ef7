// One token as the node lists it for an owner, and its reader.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/nft.hpp"

namespace orvochain_fullnode_wallet::nft_manager {

struct NFTDisplayInfo {
  orvochain_core::NFTToken token;
  std::string collection_name;
  std::string owner;
  std::optional<std::string> image_data;
};

// Reads one element of an orvo_getUserNFTs result. Required: "token" (a token
// record), "collection_name" and "owner" (texts); "image_data" may be absent or
// null, else text. Other keys are ignored. The error names the key or the type.
[[nodiscard]] std::expected<NFTDisplayInfo, std::string> read_nft_display_info(const orvochain_core::Json& value);

}  // namespace orvochain_fullnode_wallet::nft_manager
