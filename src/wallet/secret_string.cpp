/*
 * Overwrites secret buffers with OPENSSL_cleanse. Strings and vectors are covered over their whole
 * capacity and then cleared. A span is covered over its size and keeps its length.
 */
#include "wallet/secret_string.hpp"

#include <openssl/crypto.h>

namespace orvochain_fullnode_wallet::wallet_manager {

void wipe(std::string& s) {
  // Capacity, not size, is cleansed, so bytes left past the current length by earlier contents are
  // covered too.
  if (s.capacity() > 0) OPENSSL_cleanse(s.data(), s.capacity());
  s.clear();
}

void wipe(std::vector<std::uint8_t>& v) {
  if (v.capacity() > 0) OPENSSL_cleanse(v.data(), v.capacity());
  v.clear();
}

void wipe(std::span<std::uint8_t> bytes) {
  // A span owns nothing, so only its bytes are overwritten and its length stays.
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace orvochain_fullnode_wallet::wallet_manager
