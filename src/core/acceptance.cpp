#include "core/acceptance.hpp"

#include <atomic>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/hash_rules.hpp"
#include "core/log_text.hpp"
#include "platform/log.hpp"
#include "platform/parallel_for.hpp"

namespace orvochain_core {

namespace {

constexpr std::string_view kTarget = "orvochain_core::chain";

ChainResult<void> invalid_block(std::string detail) {
  return std::unexpected(ChainError::invalid_block(std::move(detail)));
}
ChainResult<void> invalid_transaction(std::string detail) {
  return std::unexpected(ChainError::invalid_transaction(std::move(detail)));
}

ChainResult<void> check_link(const BlockHeader& header, const BlockHeader& latest) {
  orvo_log::info(kTarget, "🔍 Comparing hashes:");
  orvo_log::info(kTarget, "  Block {} previous_hash: {}", header.height, log_text(header.previous_hash));
  orvo_log::info(kTarget, "  Latest block {} hash: {}", latest.height, latest.hash);
  if (header.previous_hash != latest.hash) {
    orvo_log::error(kTarget, "❌ HASH MISMATCH!");
    orvo_log::error(kTarget, "  Expected (latest.hash): {}", latest.hash);
    orvo_log::error(kTarget, "  Got (block.previous_hash): {}", log_text(header.previous_hash));
    return invalid_block(
        fmt::format("Previous hash mismatch: expected '{}', got '{}'", latest.hash, header.previous_hash));
  }
  if (latest.height == UINT64_MAX || header.height != latest.height + 1) return invalid_block("Invalid block height");
  return {};
}

ChainResult<void> check_proof_of_work_claim(const BlockHeader& header, std::uint64_t chain_difficulty) {
  if (header.difficulty < chain_difficulty) {
    return invalid_block(
        fmt::format("Difficulty {} is below the chain difficulty {}", header.difficulty, chain_difficulty));
  }
  const auto expected_algorithm = hash_algorithm_for_height(header.height);
  if (header.hash_algorithm != expected_algorithm) {
    return invalid_block(fmt::format("Wrong hash algorithm for height {}: expected {}, got {}", header.height,
                                     orvochain_crypto::to_string(expected_algorithm),
                                     orvochain_crypto::to_string(header.hash_algorithm)));
  }
  // Header hashes are always 64 digits; anything else cannot match the recomputation.
  const auto zero_bits = leading_zero_bits(header.hash);
  if (header.hash.size() != 64 || !zero_bits) return invalid_block("Invalid block hash");
  if (*zero_bits < header.difficulty) return invalid_block("Does not meet difficulty target");
  return {};
}

// Below this many transactions a block's checks run on the calling thread:
// waking the workers would cost more than they save.
constexpr std::size_t kMinParallelChecks = 4;

ChainResult<void> check_transactions(const Block& block, const TransactionIndex& confirmed,
                                     const TransactionIndex* staged) {
  const auto merkle_root = Block::calculate_merkle_root(block.transactions);
  if (!merkle_root || *merkle_root != block.header.merkle_root) return invalid_block("Invalid merkle root");

  // The costly part of each transaction, its id and its signature, runs on all
  // cores; the verdicts are then read in block order, so the first failing
  // check decides exactly as if the checks had run one after another.
  const auto& txs = block.transactions;
  struct Verdict {
    bool id_matches = false;
    ChainResult<void> signature;
  };
  std::vector<Verdict> verdicts(txs.size());
  std::atomic<bool> out_of_memory{false};
  orvo_platform::parallel_for(txs.size(), kMinParallelChecks, [&](std::size_t i) {
    try {
      const std::string id = txs[i].calculate_hash();
      verdicts[i].id_matches = id == txs[i].id;
      verdicts[i].signature = verify_transaction_signature(txs[i], id);
    } catch (const std::bad_alloc&) {
      out_of_memory = true;  // carried to the caller's thread below
    }
  });
  if (out_of_memory) throw std::bad_alloc();

  std::unordered_set<std::string_view> seen;
  seen.reserve(txs.size());
  for (std::size_t i = 0; i < txs.size(); ++i) {
    const auto& tx = txs[i];
    if (!verdicts[i].id_matches) {
      return invalid_transaction(fmt::format("Transaction id {} does not match its contents", tx.id));
    }
    if (!seen.insert(tx.id).second) return invalid_transaction(fmt::format("Duplicate transaction {}", tx.id));
    if (confirmed.contains(tx.id) || (staged != nullptr && staged->contains(tx.id))) {
      return invalid_transaction(fmt::format("Transaction {} is already confirmed", tx.id));
    }
    if (!is_canonical_address(tx.from)) return invalid_transaction("Invalid sender address");
    if (tx.to && !is_canonical_address(*tx.to)) return invalid_transaction("Invalid recipient address");
  }
  for (const auto& verdict : verdicts) {
    if (!verdict.signature) return verdict.signature;
  }
  return {};
}

}  // namespace

bool is_canonical_address(std::string_view text) {
  if (text.size() != 42 || !text.starts_with("0x")) return false;
  for (const char c : text.substr(2)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

ChainResult<void> check_block(const Block& block, const BlockHeader& latest, std::uint64_t chain_difficulty,
                              const TransactionIndex& confirmed, const TransactionIndex* staged) {
  const BlockHeader& header = block.header;
  if (auto r = check_link(header, latest); !r) return r;
  if (auto r = check_proof_of_work_claim(header, chain_difficulty); !r) return r;
  if (!is_canonical_address(header.miner)) return invalid_block("Invalid miner address");
  if (auto r = check_transactions(block, confirmed, staged); !r) return r;

  // Last: for the Scrypt and Argon2 variants this is the memory-hard part.
  auto recomputed = Block::calculate_header_hash(header);
  if (!recomputed) {
    return invalid_block(fmt::format("Header hash could not be computed: {}", recomputed.error().message()));
  }
  if (*recomputed != header.hash) return invalid_block("Invalid block hash");
  return {};
}

}  // namespace orvochain_core
