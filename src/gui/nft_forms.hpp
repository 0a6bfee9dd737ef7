// The NFT windows' forms as their jobs receive them. A job that succeeds posts
// its form back (FullNodeWalletGUI::collection_created, nft_minted); the frame
// then clears the inputs that still hold what was sent, so a failed job loses
// nothing typed and a form edited meanwhile is left alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace orvochain_fullnode_wallet::gui {

// A new attribute row's name: unique within the run.
inline std::uint64_t next_mint_attribute_id() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

// One attribute row of the Mint NFT window: (trait, value, display type).
struct MintAttribute {
  std::string trait;
  std::string value;
  std::string display_type;  // empty: none
  // Names the row in the window, whatever its place: when a row above goes,
  // the rows below move up, and a press meant for the one removed must not
  // count as theirs. Each attribute made gets its own; a copy keeps it.
  std::uint64_t row_id = next_mint_attribute_id();
  // Equal when they hold the same texts, whichever rows they are.
  friend bool operator==(const MintAttribute& a, const MintAttribute& b) {
    return a.trait == b.trait && a.value == b.value && a.display_type == b.display_type;
  }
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
