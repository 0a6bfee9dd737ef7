// Which wallet the NFT windows act for.
#include "gui/nft_owner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orvochain_crypto::Address;
using orvochain_fullnode_wallet::gui::nft_owner;
using orvochain_fullnode_wallet::wallet_manager::WalletInfo;

// Builds a wallet entry with just an address and the default flag.
WalletInfo wallet(const std::string& address, bool is_default = false) {
  WalletInfo w;
  w.address = Address::from(address);
  w.is_default = is_default;
  return w;
}

TEST(NftOwner, DefaultWalletElseTheLowestAddress) {
  const std::string low = "0x1000000000000000000000000000000000000000";
  const std::string mid = "0x8000000000000000000000000000000000000000";
  const std::string high = "0xf000000000000000000000000000000000000000";
  // An empty list has no owner.
  EXPECT_EQ(nft_owner({}), std::nullopt);
  // The default wherever it stands in the list and in address order.
  const struct {
    const char* name;
    std::vector<WalletInfo> wallets;
    std::string owner;
  } cases[] = {
      {"no default", {wallet(high), wallet(low), wallet(mid)}, low},
      {"default last", {wallet(low), wallet(high, true)}, high},
      {"default first", {wallet(mid, true), wallet(high), wallet(low)}, mid},
      {"default in the middle", {wallet(low), wallet(mid, true), wallet(high)}, mid},
      {"default the highest, listed first", {wallet(high, true), wallet(low)}, high},
  };
  // When no wallet is the default, the lowest address wins, wherever it is listed. Otherwise the
  // default wins, even when it has the highest address or is listed first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nft_owner(c.wallets), c.owner);
  }
}

}  // namespace
