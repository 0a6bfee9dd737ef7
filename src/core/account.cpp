/*
 * Renders an optional code hash as None, or Some around the quoted hash, for trace lines.
 */
#include "core/account.hpp"

#include "crypto/error.hpp"

namespace orvochain_core {

std::string code_hash_debug(const std::optional<std::string>& code_hash) {
  if (!code_hash) return "None";
  return "Some(" + orvochain_crypto::debug_quote(*code_hash) + ")";
}

}  // namespace orvochain_core
