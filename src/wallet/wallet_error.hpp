// The error of the wallet store's operations: one message text, the one callers
// print, and the kind a caller acts on. Texts never carry a private key or a
// password.
#pragma once

#include <expected>
#include <string>

namespace orvochain_fullnode_wallet::wallet_manager {

enum class WalletErrc {
  other,
  // The wallet's file holds no private key (an empty key field).
  no_private_key,
  // The file holds a protected key that the master password does not open: a
  // wallet saved under another master password, or a damaged record.
  key_not_opened,
};

struct WalletError {
  std::string message;
  WalletErrc kind = WalletErrc::other;
};

template <class T>
using WalletResult = std::expected<T, WalletError>;

[[nodiscard]] inline std::unexpected<WalletError> wallet_error(std::string message,
                                                               WalletErrc kind = WalletErrc::other) {
  return std::unexpected(WalletError{std::move(message), kind});
}

}  // namespace orvochain_fullnode_wallet::wallet_manager
