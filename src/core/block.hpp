// The block record, its header and validator signatures, and the two block
// digests: the header hash (proof of work) and the merkle root.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/amount.hpp"
#include "core/time.hpp"
#include "core/transaction.hpp"
#include "crypto/error.hpp"
#include "crypto/hash.hpp"
#include "crypto/signature.hpp"

namespace orvochain_core {

using orvochain_crypto::HashAlgorithm;

struct ValidatorSignature {
  std::string validator_address;
  Signature signature;
  u128 stake_amount = 0;

  friend bool operator==(const ValidatorSignature&, const ValidatorSignature&) = default;
};

// Field order is binding: it is the binary layout and the JSON array form.
struct BlockHeader {
  std::uint64_t height = 0;
  std::string previous_hash;
  std::string merkle_root;
  UtcTime timestamp;
  std::uint64_t difficulty = 0;
  std::uint64_t nonce = 0;
  HashAlgorithm hash_algorithm = HashAlgorithm::Sha256;
  std::string miner;
  std::string hash;
  std::vector<ValidatorSignature> validator_signatures;
  std::string state_root;

  friend bool operator==(const BlockHeader&, const BlockHeader&) = default;
};

// The 22 ASCII bytes salting both memory-hard header-hash variants; every
// node must use the same text to agree on those hashes.
inline constexpr std::string_view kHeaderHashSalt = "OrvoChainHeaderSalt-v1";
static_assert(kHeaderHashSalt.size() == 22);

// 64 "0" characters: the merkle root of a block without transactions and the
// previous hash / state root of a locally made genesis block.
inline constexpr std::string_view kZeroHash = "0000000000000000000000000000000000000000000000000000000000000000";

struct Block {
  BlockHeader header;
  std::vector<Transaction> transactions;

  // Digest of (height, previous_hash, merkle_root, timestamp, difficulty,
  // nonce, miner) with the header's own hash_algorithm, as 64 lowercase hex
  // characters. HashError when the function cannot run (the 1 GiB of the
  // Scrypt variant or the 4 MiB of Argon2 cannot be had, a library error):
  // callers refuse the block or drop the mining attempt, never abort.
  [[nodiscard]] static std::expected<std::string, orvochain_crypto::CryptoError> calculate_header_hash(
      const BlockHeader& header);

  // Pairwise SHA-256 tree over the hex-decoded ids, the last node of an odd
  // level paired with itself; kZeroHash for none. Nullopt when an id is not hex.
  [[nodiscard]] static std::optional<std::string> calculate_merkle_root(std::span<const Transaction> transactions);

  friend bool operator==(const Block&, const Block&) = default;
};

}  // namespace orvochain_core
