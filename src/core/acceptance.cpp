#include "core/acceptance.hpp"

#include <atomic>
#include <cassert>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/hash_rules.hpp"
#include "platform/log.hpp"
#include "platform/log_text.hpp"
#include "platform/parallel_for.hpp"

namespace orvochain_core {

using orvo_platform::log_text;

namespace {

constexpr std::string_view kTarget = "orvochain_core::chain";

ChainResult<void> invalid_block(std::string detail) {
  return std::unexpected(ChainError::invalid_block(std::move(detail)));
}
ChainResult<void> invalid_transaction(std::string detail) {
  return std::unexpected(ChainError::invalid_transaction(std::move(detail)));
}

ChainResult<void> check_link(const BlockHeader& header, const BlockHeader& latest, std::vector<LogLine>& lines) {
  using orvo_log::Level;
  note(lines, Level::info, "🔍 Comparing hashes:");
  note(lines, Level::info, "  Block {} previous_hash: {}", header.height, log_text(header.previous_hash));
  note(lines, Level::info, "  Latest block {} hash: {}", latest.height, latest.hash);
  if (header.previous_hash != latest.hash) {
    note(lines, Level::error, "❌ HASH MISMATCH!");
    note(lines, Level::error, "  Expected (latest.hash): {}", latest.hash);
    note(lines, Level::error, "  Got (block.previous_hash): {}", log_text(header.previous_hash));
    return invalid_block(
        fmt::format("Previous hash mismatch: expected '{}', got '{}'", latest.hash, header.previous_hash));
  }
  if (latest.height == UINT64_MAX || header.height != latest.height + 1) return invalid_block("Invalid block height");
  return {};
}

ChainResult<void> check_chain_difficulty(const BlockHeader& header, std::uint64_t chain_difficulty) {
  if (header.difficulty < chain_difficulty) {
    return invalid_block(
        fmt::format("Difficulty {} is below the chain difficulty {}", header.difficulty, chain_difficulty));
  }
  return {};
}

// The proof-of-work claim as far as the header alone decides it: cheap, so it
// runs again under the lock rather than being carried as a verdict.
ChainResult<void> check_hash_claim(const BlockHeader& header) {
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

ChainResult<void> check_miner(const BlockHeader& header) {
  if (!is_canonical_address(header.miner)) return invalid_block("Invalid miner address");
  return {};
}

// Below this many transactions a block's checks run on the calling thread:
// waking the workers would cost more than they save.
constexpr std::size_t kMinParallelChecks = 4;

// The checks of each transaction in block order; `replay` is the one that
// depends on the chain (nullptr when checking the block alone). The
// signatures are read after every other transaction check, as verdicts.
ChainResult<void> check_transactions(const CheckedBlock& checked, const TransactionIndex* confirmed,
                                     const TransactionIndex* staged) {
  if (!checked.merkle_root_matches()) return invalid_block("Invalid merkle root");
  const auto& txs = checked.block().transactions;
  const auto& verdicts = checked.transaction_verdicts();
  std::unordered_set<std::string_view> seen;
  seen.reserve(txs.size());
  for (std::size_t i = 0; i < txs.size(); ++i) {
    const auto& tx = txs[i];
    if (!verdicts[i].id_matches) {
      return invalid_transaction(fmt::format("Transaction id {} does not match its contents", tx.id));
    }
    if (!seen.insert(tx.id).second) return invalid_transaction(fmt::format("Duplicate transaction {}", tx.id));
    if ((confirmed != nullptr && confirmed->contains(tx.id)) || (staged != nullptr && staged->contains(tx.id))) {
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

CheckedBlock::CheckedBlock(Block block, const BlockHeader& previous) : block_(std::move(block)) {
  // Cheap, and it spares the header hash of a block that cannot follow its run.
  std::vector<LogLine> unused;
  run_link_ = check_link(block_.header, previous, unused);
  if (!run_link_) return;
  *this = CheckedBlock(std::move(block_));
}

CheckedBlock::CheckedBlock(Block block) : block_(std::move(block)) {
  const BlockHeader& header = block_.header;
  // A block that its own header already refuses costs nothing more.
  if (!check_hash_claim(header) || !check_miner(header)) {
    refused_alone_ = true;
    return;
  }
  const auto merkle_root = Block::calculate_merkle_root(block_.transactions);
  merkle_root_matches_ = merkle_root && *merkle_root == header.merkle_root;
  if (!merkle_root_matches_) {
    refused_alone_ = true;
    return;
  }
  // The costly part of each transaction, its id and its signature, runs on all cores.
  const auto& txs = block_.transactions;
  transactions_.resize(txs.size());
  std::atomic<bool> out_of_memory{false};
  orvo_platform::parallel_for(txs.size(), kMinParallelChecks, [&](std::size_t i) {
    try {
      const std::string id = txs[i].calculate_hash();
      transactions_[i].id_matches = id == txs[i].id;
      transactions_[i].signature = verify_transaction_signature(txs[i], id);
    } catch (const std::bad_alloc&) {
      out_of_memory = true;  // carried to the caller's thread below
    }
  });
  if (out_of_memory) throw std::bad_alloc();
  if (!check_transactions(*this, nullptr, nullptr)) {
    refused_alone_ = true;
    return;
  }
  // Last: for the Scrypt and Argon2 variants this is the memory-hard part.
  auto recomputed = Block::calculate_header_hash(header);
  if (!recomputed) {
    header_hash_ = invalid_block(fmt::format("Header hash could not be computed: {}", recomputed.error().message()));
  } else if (*recomputed != header.hash) {
    header_hash_ = invalid_block("Invalid block hash");
  } else {
    header_hash_ = ChainResult<void>{};
  }
  refused_alone_ = !*header_hash_;
}

bool is_canonical_address(std::string_view text) {
  if (text.size() != 42 || !text.starts_with("0x")) return false;
  for (const char c : text.substr(2)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

ChainResult<void> check_block(const CheckedBlock& checked, const BlockHeader& latest, std::uint64_t chain_difficulty,
                              const TransactionIndex& confirmed, const TransactionIndex* staged,
                              std::vector<LogLine>& lines) {
  const BlockHeader& header = checked.block().header;
  if (auto r = check_link(header, latest, lines); !r) return r;
  // Checked no further, as it did not follow the block before it in its run:
  // that block was already in the chain, which has moved on since, and this
  // one links to the chain's latest block instead.
  if (!checked.run_link()) return checked.run_link();
  if (auto r = check_chain_difficulty(header, chain_difficulty); !r) return r;
  if (auto r = check_hash_claim(header); !r) return r;
  if (auto r = check_miner(header); !r) return r;
  if (auto r = check_transactions(checked, &confirmed, staged); !r) return r;
  // Every check of the block alone before it passed, so the hash was computed.
  assert(checked.header_hash_verdict().has_value());
  if (!checked.header_hash_verdict()) return invalid_block("Invalid block hash");
  return *checked.header_hash_verdict();
}

ChainResult<void> check_block(const Block& block, const BlockHeader& latest, std::uint64_t chain_difficulty,
                              const TransactionIndex& confirmed, const TransactionIndex* staged) {
  std::vector<LogLine> lines;
  auto r = check_block(CheckedBlock(block), latest, chain_difficulty, confirmed, staged, lines);
  write_lines(kTarget, lines);
  return r;
}

std::vector<CheckedBlock> check_run(std::vector<Block> blocks) {
  std::vector<CheckedBlock> checked;
  checked.reserve(blocks.size());
  for (auto& block : blocks) {
    if (checked.empty()) {
      checked.emplace_back(std::move(block));
    } else {
      checked.emplace_back(std::move(block), checked.back().block().header);
    }
    if (checked.back().refused()) break;  // the run ends there: the blocks after it cost nothing
  }
  return checked;
}

}  // namespace orvochain_core
