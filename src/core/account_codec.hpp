// Compact binary form of an Account: balance (16), nonce (8), then the two
// optional texts, each a tag byte and, when present, the text.
#pragma once

#include <cstddef>

#include "core/account.hpp"
#include "core/encoding.hpp"

namespace orvochain_core {

[[nodiscard]] std::size_t encoded_account_size(const Account& account);
void write_account(Writer& w, const Account& account);
[[nodiscard]] DecodeResult<Account> read_account(Reader& r);

}  // namespace orvochain_core
