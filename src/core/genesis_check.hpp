// Whether a block may found a chain, with its header hash computed once on the
// way: a block offered as genesis (GenesisCandidate) keeps the hash the first
// look computed, so the fetch's mismatch warning, the node's check and the
// chain store's check share one computation; the block that passed
// (CheckedGenesis) is what Blockchain::new_with_genesis builds on without
// hashing it again.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/block.hpp"
#include "core/error.hpp"
#include "crypto/error.hpp"

namespace orvochain_core {

// A block offered as the genesis of a chain. Not thread-safe: it belongs to
// the one caller that carries it from the fetch to the chain store.
class GenesisCandidate {
 public:
  explicit GenesisCandidate(Block block) : block_(std::move(block)) {}

  [[nodiscard]] const Block& block() const { return block_; }
  [[nodiscard]] Block take_block() && { return std::move(block_); }

  // Block::calculate_header_hash of the header, computed on the first call and
  // kept for the later ones.
  [[nodiscard]] const std::expected<std::string, orvochain_crypto::CryptoError>& header_hash();

 private:
  Block block_;  // never changed once made, so the kept hash stays its own
  std::optional<std::expected<std::string, orvochain_crypto::CryptoError>> header_hash_;
};

// A genesis block with height 0, a previous hash of 64 "0", the Sha256 variant
// and a hash equal to its header hash. Only check() makes one.
class CheckedGenesis {
 public:
  // InvalidBlock naming the first rule the candidate breaks.
  [[nodiscard]] static ChainResult<CheckedGenesis> check(GenesisCandidate candidate);

  [[nodiscard]] const Block& block() const { return block_; }
  [[nodiscard]] Block take_block() && { return std::move(block_); }

 private:
  explicit CheckedGenesis(Block block) : block_(std::move(block)) {}
  Block block_;
};

}  // namespace orvochain_core
