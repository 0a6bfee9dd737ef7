// The master password's sources: the environment variable, the master-password
// file in the wallets folder, and a freshly generated value.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "wallet/wallet_error.hpp"

namespace orvochain_fullnode_wallet::wallet_manager {

inline constexpr std::size_t kMinMasterPasswordBytes = 8;
inline constexpr std::string_view kMasterPasswordEnv = "ORVOCHAIN_MASTER_PASSWORD";
inline constexpr std::string_view kMasterPasswordFile = "master_password.txt";

// 32 characters of A-Z, a-z, 0-9 drawn without bias from a cryptographically
// secure generator: each draw is a 32-bit value shifted right by 26 bits, and the
// values 62 and 63 are drawn again.
[[nodiscard]] WalletResult<std::string> generate_master_password();

// The variable's value trimmed of Unicode white space; empty when it is unset or
// not UTF-8. The caller wipes the result.
[[nodiscard]] std::optional<std::string> master_password_from_env();

// Reads the master-password file: unsealed, or taken as bare text when it does not
// unseal, then trimmed. Errors: the file cannot be read (the error names the file),
// or its bytes are not UTF-8 text. Never shows the content. The caller wipes the result.
[[nodiscard]] WalletResult<std::string> read_master_password_file(const std::filesystem::path& path);

}  // namespace orvochain_fullnode_wallet::wallet_manager
