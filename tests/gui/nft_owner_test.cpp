// Which wallet the NFT windows act for.
#include "gui/nft_owner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orvochain_crypto::Address;
using orvochain_fullnode_wallet::gui::nft_owner;
using orvochain_fullnode_wallet::wallet_manager::WalletInfo;

WalletInfo wallet(const std::string& address, bool is_default = false) {
  WalletInfo w;
  w.address = Address::from(address);
  w.is_default = is_default;
  return w;
}

TEST(NftOwner, DefaultWalletElseTheLowestAddress) {
  const std::string low = "0x1000000000000000000000000000000000000000";
  const std::string high = "0xf000000000000000000000000000000000000000";
  EXPECT_EQ(nft_owner({}), std::nullopt);
  EXPECT_EQ(nft_owner({wallet(high), wallet(low)}), low);
  EXPECT_EQ(nft_owner({wallet(low), wallet(high, true)}), high);
}

}  // namespace
