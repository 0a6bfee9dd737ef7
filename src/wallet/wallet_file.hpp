// The wallet file: one WalletInfo as a JSON object, written in a fixed layout
// and read leniently but exactly.
//
// Written: "{", one line per field in declaration order, two-space indent,
// `"key": value`, commas between, "}" with no final line end. Strings are
// written by the JSON library, which escapes only the quotation mark, the
// backslash and control characters below 32 (and replaces invalid UTF-8, which
// the reader would refuse); balance is a bare integer over the whole 128-bit
// range.
// Read: keys in any order, unknown keys skipped, duplicate keys refused; name,
// address, balance and is_default required; encrypted_private_key and salt default
// to empty; null is the wrong type everywhere. Also accepted: a JSON array of the
// six values in field order, of which the last two may be left off.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "wallet/wallet_info.hpp"

namespace orvochain_fullnode_wallet::wallet_manager {

[[nodiscard]] std::string encode_wallet_file(const WalletInfo& wallet);

// Pure; the error text names the fault (and, for syntax errors, the line and
// column where reading stopped). Refuses text that is not UTF-8.
[[nodiscard]] std::expected<WalletInfo, std::string> decode_wallet_file(std::string_view text);

}  // namespace orvochain_fullnode_wallet::wallet_manager
