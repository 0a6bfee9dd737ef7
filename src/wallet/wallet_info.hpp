// One wallet of the wallet store. Field order is binding: it is the key order of
// the wallet file and of its array form.
#pragma once

#include <string>

#include "core/amount.hpp"
#include "crypto/address.hpp"

namespace orvochain_fullnode_wallet::wallet_manager {

struct WalletInfo {
  std::string name;                   // any text, the empty text included
  orvochain_crypto::Address address;  // the store's key; wrapped as read from the file
  orvochain_core::u128 balance = 0;   // 0 for created and imported wallets; never changed by the store
  bool is_default = false;
  std::string encrypted_private_key;  // hex of nonce || ciphertext || tag, or a legacy key text
  std::string salt;                   // hex of the PHC salt string, or kLegacySaltMarker

  friend bool operator==(const WalletInfo&, const WalletInfo&) = default;
};

}  // namespace orvochain_fullnode_wallet::wallet_manager
