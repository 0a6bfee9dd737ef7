// The NFT windows' forms as their jobs receive them. A job that succeeds posts
// its form back (FullNodeWalletGUI::collection_created, nft_minted); the frame
// then clears the inputs that still hold what was sent, so a failed job loses
// nothing typed and a form edited meanwhile is left alone.
#pragma once

#include <string>
#include <vector>

namespace orvochain_fullnode_wallet::gui {

// One attribute row of the Mint NFT window: (trait, value, display type).
struct MintAttribute {
  std::string trait;
  std::string value;
  std::string display_type;  // empty: none
  friend bool operator==(const MintAttribute&, const MintAttribute&) = default;
};

// The Create NFT Collection inputs that a created collection clears.
struct CollectionForm {
  std::string name;
  std::string symbol;
  std::string description;
  std::string base_uri;
};

// The Mint NFT inputs that a minted token clears.
struct MintForm {
  std::string name;
  std::string token_id;
  std::string description;
  std::string image_path;  // empty: no image
  std::vector<MintAttribute> attributes;
};

}  // namespace orvochain_fullnode_wallet::gui
