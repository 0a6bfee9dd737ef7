// Which wallet the NFT windows act for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "wallet/wallet_info.hpp"

namespace orvochain_fullnode_wallet::gui {

// The owner of new collections and mints, whose tokens the window lists: the
// default wallet, else the first by address order; empty without a wallet.
[[nodiscard]] std::optional<std::string> nft_owner(const std::vector<wallet_manager::WalletInfo>& wallets);

}  // namespace orvochain_fullnode_wallet::gui
