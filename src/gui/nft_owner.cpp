/*
 * Picks the NFT owner's address: the first wallet flagged default in list order, otherwise the
 * smallest address text, and nothing for an empty list.
 */
#include "gui/nft_owner.hpp"

#include <algorithm>

namespace orvochain_fullnode_wallet::gui {

std::optional<std::string> nft_owner(const std::vector<wallet_manager::WalletInfo>& wallets) {
  if (wallets.empty()) return std::nullopt;
  const auto chosen = std::ranges::find_if(wallets, [](const auto& w) { return w.is_default; });
  if (chosen != wallets.end()) return chosen->address.text();
  // Addresses are compared as plain strings, so the fallback owner does not depend on the order
  // the wallets arrive in.
  const auto first = std::ranges::min_element(
      wallets, [](const auto& a, const auto& b) { return a.address.text() < b.address.text(); });
  return first->address.text();
}

}  // namespace orvochain_fullnode_wallet::gui
