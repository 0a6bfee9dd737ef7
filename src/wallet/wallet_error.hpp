// The error of the wallet store's operations: one message text, the one callers
// print. Texts never carry a private key or a password.
#pragma once

#include <expected>
#include <string>

namespace orvochain_fullnode_wallet::wallet_manager {

struct WalletError {
  std::string message;
};

template <class T>
using WalletResult = std::expected<T, WalletError>;

[[nodiscard]] inline std::unexpected<WalletError> wallet_error(std::string message) {
  return std::unexpected(WalletError{std::move(message)});
}

}  // namespace orvochain_fullnode_wallet::wallet_manager
