#include "core/genesis_check.hpp"

#include <fmt/format.h>

namespace orvochain_core {

const std::expected<std::string, orvochain_crypto::CryptoError>& GenesisCandidate::header_hash() {
  if (!header_hash_) header_hash_.emplace(Block::calculate_header_hash(block_.header));
  return *header_hash_;
}

ChainResult<CheckedGenesis> CheckedGenesis::check(GenesisCandidate candidate) {
  const BlockHeader& header = candidate.block().header;
  if (header.height != 0) {
    return std::unexpected(
        ChainError::invalid_block(fmt::format("Genesis block must have height 0, got {}", header.height)));
  }
  if (header.previous_hash != kZeroHash) {
    return std::unexpected(ChainError::invalid_block("Genesis block previous hash must be 64 zeros"));
  }
  // Height 0 is hashed with SHA-256; any other variant would make this block
  // one that no block acceptance could follow, and a memory-hard one costly to check.
  if (header.hash_algorithm != orvochain_crypto::HashAlgorithm::Sha256) {
    return std::unexpected(ChainError::invalid_block("Genesis block must use the Sha256 header hash"));
  }
  const auto& hash = candidate.header_hash();
  if (!hash) {
    return std::unexpected(
        ChainError::invalid_block(fmt::format("Header hash could not be computed: {}", hash.error().message())));
  }
  if (*hash != header.hash) return std::unexpected(ChainError::invalid_block("Invalid genesis block hash"));
  return CheckedGenesis(std::move(candidate).take_block());
}

}  // namespace orvochain_core
