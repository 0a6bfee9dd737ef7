// Block::calculate_merkle_root: a pairwise SHA-256 tree over the transaction ids.
#include <openssl/sha.h>

#include "core/block.hpp"
#include "crypto/hex.hpp"

namespace orvochain_core {

std::optional<std::string> Block::calculate_merkle_root(std::span<const Transaction> transactions) {
  if (transactions.empty()) return std::string(kZeroHash);

  // Leaves keep whatever length their ids decode to; inner nodes are 32 bytes.
  std::vector<std::vector<std::uint8_t>> level;
  level.reserve(transactions.size());
  for (const auto& tx : transactions) {
    auto leaf = orvochain_crypto::from_hex(tx.id);
    if (!leaf) return std::nullopt;
    level.push_back(std::move(*leaf));
  }

  std::vector<std::uint8_t> joined;
  while (level.size() > 1) {
    std::vector<std::vector<std::uint8_t>> next;
    next.reserve((level.size() + 1) / 2);
    for (std::size_t i = 0; i < level.size(); i += 2) {
      const auto& left = level[i];
      const auto& right = i + 1 < level.size() ? level[i + 1] : level[i];  // odd one out pairs with itself
      joined.assign(left.begin(), left.end());
      joined.insert(joined.end(), right.begin(), right.end());
      const auto digest = orvochain_crypto::MultiHash::sha256(joined);
      next.emplace_back(digest.begin(), digest.end());
    }
    level = std::move(next);
  }
  return orvochain_crypto::to_hex(level.front());
}

}  // namespace orvochain_core
