// The bytes a chain leaves behind, pinned: a deterministic chain (fixed keys,
// fixed times, hundreds of accounts, contract accounts and storage, keys that
// sort by byte and by prefix) is built, and the state roots, every record
// written to the store, the records a reopened store holds and the JSON form
// of the served blocks are compared with digests taken from the first release
// of the chain store. Any change to how roots or snapshots are computed or
// batched must leave all of them as they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/chain.hpp"
#include "core/encoding.hpp"
#include "core/json_form.hpp"
#include "core/rocks_storage.hpp"
#include "core/snapshot_codec.hpp"
#include "crypto/hex.hpp"
#include "support/chain_blocks.hpp"
#include "support/recording_storage.hpp"
#include "support/temp_folder.hpp"

namespace {

using orvochain_core::Account;
using orvochain_core::Block;
using orvochain_core::Blockchain;
using orvochain_core::ChainResult;
using orvochain_core::ChainStorage;
using orvochain_core::StoragePut;
using orvochain_core::Transaction;
using orvochain_core::u128;
using orvochain_core::UtcTime;

constexpr u128 kOrvo = orvochain_core::kUnitsPerOrvo;

// Appends (key, value) with length prefixes to a running byte string whose
// SHA-256 is the digest compared below.
class Digest {
 public:
  void add(std::string_view key, std::span<const std::uint8_t> value) {
    put_u64(key.size());
    bytes_.insert(bytes_.end(), key.begin(), key.end());
    put_u64(value.size());
    bytes_.insert(bytes_.end(), value.begin(), value.end());
  }
  void add(std::string_view key, std::string_view text) {
    add(key, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  [[nodiscard]] std::string hex() const {
    return orvochain_crypto::to_hex(orvochain_crypto::MultiHash::sha256(std::span<const std::uint8_t>(bytes_)));
  }

 private:
  void put_u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::vector<std::uint8_t> bytes_;
};

using Batches = std::vector<orvo_test::StorageBatch>;

// Every record written, in order.
std::string writes_digest(const Batches& batches) {
  Digest d;
  for (const auto& batch : batches) {
    for (const auto& put : batch) d.add(put.key, put.value);
  }
  return d.hex();
}

orvo_test::TestAccount fixed_account(std::uint8_t seed) {
  std::array<std::uint8_t, 32> secret{};
  secret[0] = 0x5a;
  secret[31] = seed;
  auto keys = orvochain_crypto::KeyPair::from_private_key(secret);
  EXPECT_TRUE(keys);
  return {*keys, orvochain_crypto::Address::from_public_key(keys->public_key).text()};
}

// Recipients spread over the whole address range.
std::string recipient(std::uint32_t i) {
  const auto digest = orvochain_crypto::MultiHash::sha256(fmt::format("recipient {}", i));
  return "0x" + orvochain_crypto::to_hex(std::span(digest).first(20));
}

UtcTime at_minute(std::uint64_t minute, std::uint32_t nanos = 0) {
  return *UtcTime::from_unix(1'767'225'600 + static_cast<std::int64_t>(minute) * 60, nanos);
}

Transaction transfer(const orvo_test::TestAccount& from, std::string to, u128 amount, std::uint64_t nonce,
                     UtcTime time) {
  Transaction tx;
  tx.nonce = nonce;
  tx.from = from.address;
  tx.to = std::move(to);
  tx.amount = amount;
  tx.gas_limit = orvochain_core::kTransferGasLimit;
  tx.timestamp = time;
  tx.id = tx.calculate_hash();
  EXPECT_TRUE(tx.sign(from.keys));
  return tx;
}

Block genesis_block() {
  Block g;
  g.header.previous_hash = std::string(orvochain_core::kZeroHash);
  g.header.merkle_root = std::string(orvochain_core::kZeroHash);
  g.header.state_root = std::string(orvochain_core::kZeroHash);
  g.header.timestamp = at_minute(0);
  g.header.difficulty = 1;
  g.header.miner = std::string(orvochain_core::kGenesisAddress);
  g.header.hash = *Block::calculate_header_hash(g.header);
  return g;
}

// The deterministic chain, as a list of steps: a block (transactions and
// miner) or a change of accounts and storage made outside blocks.
struct Step {
  std::vector<Transaction> txs;
  std::string miner;
  bool outside_change = false;
};

std::vector<Step> chain_steps() {
  const auto a = fixed_account(1);
  const auto b = fixed_account(2);
  const auto c = fixed_account(3);
  std::vector<Step> steps;
  std::uint64_t minute = 1;
  std::uint64_t a_nonce = 0;
  for (int i = 0; i < 3; ++i) steps.push_back({{}, a.address});
  steps.push_back({{transfer(a, b.address, 40 * kOrvo, a_nonce++, at_minute(minute++, 120'000'000)),
                    transfer(a, c.address, 10 * kOrvo, a_nonce++, at_minute(minute++, 123'456'000))},
                   b.address});
  // 300 new accounts in five blocks, mined by accounts old and new.
  for (std::uint32_t blk = 0; blk < 5; ++blk) {
    std::vector<Transaction> txs;
    for (std::uint32_t k = 0; k < 60; ++k) {
      const std::uint32_t i = blk * 60 + k;
      txs.push_back(transfer(a, recipient(i), (i + 1) * 1'000'000'000'000'000ULL + i, a_nonce++,
                             at_minute(minute, 1 + i)));
    }
    ++minute;
    steps.push_back({std::move(txs), blk % 2 == 0 ? c.address : recipient(blk * 7)});
  }
  steps.push_back({{}, {}, true});
  steps.push_back({{transfer(b, a.address, 5 * kOrvo, 0, at_minute(minute++)),
                    transfer(c, c.address, 1 * kOrvo, 0, at_minute(minute++, 123'456'789)),
                    transfer(c, recipient(3), 0, 1, at_minute(minute++)),
                    transfer(b, "0x00000000000000000000000000000000000c0ffe", 2, 1, at_minute(minute++))},
                   a.address});
  steps.push_back({{transfer(a, recipient(299), 7, a_nonce++, at_minute(minute++))}, recipient(1)});
  steps.push_back({{}, b.address});
  return steps;
}

// Contract accounts and storage set outside blocks, with keys that only sort
// right byte by byte: upper case before lower case, a prefix before its extensions.
ChainResult<void> outside_change(orvochain_core::State& s) {
  s.set_account("0x00000000000000000000000000000000000c0ffe",
                Account{.balance = 3, .nonce = 0, .code_hash = std::string(64, 'e'), .storage_root = ""});
  s.set_account("0xABCDEF0000000000000000000000000000000000", Account{.balance = 1, .nonce = 9});
  s.set_account("0xab", Account{.balance = 2, .code_hash = "c0de"});
  s.set_account("0xab0", Account{.balance = 4, .storage_root = "root"});
  s.set_storage("0x00000000000000000000000000000000000c0ffe", "", {});
  s.set_storage("0x00000000000000000000000000000000000c0ffe", "balance:0xab", {0, 1, 2, 255});
  s.set_storage("0x00000000000000000000000000000000000c0ffe", "balance", {9});
  s.set_storage("0xab", "k", std::vector<std::uint8_t>(300, 7));
  return {};
}

// How many of the steps tests/core/data/four_block_store holds: that store was
// written by the same earlier chain store, and the test below continues it.
constexpr std::size_t kStepsInStoredFixture = 4;

Block step_block(const orvochain_core::BlockHeader& latest, const Step& step, std::uint64_t difficulty) {
  Block block = orvo_test::build_next_block(latest, step.txs, step.miner, difficulty);
  block.header.timestamp = at_minute(1000 + block.header.height, block.header.height * 1'000'000);
  orvo_test::solve(block);
  return block;
}

// Runs the steps on `chain`: each block alone through add_block, or, with
// `run_sizes`, consecutive blocks through add_blocks in runs of the given
// sizes in turn (a change outside blocks always ends a run).
void build(Blockchain& chain, const std::vector<Step>& steps, const std::vector<std::size_t>& run_sizes = {}) {
  std::vector<Block> run;
  std::size_t next_size = 0;
  auto flush = [&] {
    if (run.empty()) return;
    const std::size_t n = run.size();
    auto r = chain.add_blocks(std::move(run));
    run.clear();
    ASSERT_TRUE(r.status) << r.status.error().message();
    ASSERT_EQ(r.accepted, n);
    ++next_size;
  };
  for (const auto& step : steps) {
    if (step.outside_change) {
      flush();
      ASSERT_TRUE(chain.apply_state_change(outside_change));
      continue;
    }
    if (run_sizes.empty()) {
      auto r = chain.add_block(step_block(chain.latest_block().header, step, chain.difficulty()));
      ASSERT_TRUE(r) << r.error().message();
      continue;
    }
    run.push_back(step_block(run.empty() ? chain.latest_block().header : run.back().header, step, chain.difficulty()));
    if (run.size() == run_sizes[next_size % run_sizes.size()]) flush();
  }
  flush();
}

std::string state_roots(const Blockchain& chain) {
  std::string roots;
  for (const auto& b : chain.blocks()) roots += b.header.state_root + "\n";
  return roots;
}

std::string served_json_digest(const Blockchain& chain) {
  Digest d;
  for (const auto& b : chain.blocks()) {
    auto json = orvochain_core::block_to_json(b);
    EXPECT_TRUE(json);
    d.add(orvochain_core::block_key(b.header.height), json->dump());
  }
  return d.hex();
}

std::string stored_records_digest(ChainStorage& store, std::uint64_t height) {
  Digest d;
  for (std::uint64_t h = 0; h <= height; ++h) {
    const auto key = orvochain_core::block_key(h);
    auto v = store.get(key);
    EXPECT_TRUE(v && *v) << key;
    if (v && *v) d.add(key, **v);
  }
  for (std::string_view key : {orvochain_core::kHeightKey, orvochain_core::kSnapshotKey}) {
    auto v = store.get(key);
    EXPECT_TRUE(v && *v) << key;
    if (v && *v) d.add(key, **v);
  }
  return d.hex();
}

// Computed by the chain store before it cached the state's encoding; never
// regenerate them from newer code.
constexpr std::string_view kStateRoots =
    "0000000000000000000000000000000000000000000000000000000000000000\n"
    "bd4b96f76ad6a0a7f3436fa6df811d1eaca92f96ca24a7353a265a879d95e2a6\n"
    "bcf45337a355db31e884ab8f5700f757affc67ee8298e551191d89c3d2525b1b\n"
    "c57387ed1370139bd335118472dde9f39fecaaaa0acc9d67a8ff0969bece62e3\n"
    "998ab910cd472692b0bd8a81f213055951832ef732118542f860985138735dfd\n"
    "868c14309ff98d74d1b745338d4d2dda0ebb18485f129d05eead20b0e87e9b6a\n"
    "d916041d2796194ffce605bea929222682c5d4ac2c224960cd81089f879458ae\n"
    "475d8d4a650e8eea9aa37c3e969906863868769e905201a347a3b978d3da4b82\n"
    "47509cd67404ba455f667a32be4a6203b657307ccd5853daeca7ed690362b719\n"
    "18d5f6de6114f158821c5dbcfe3c7c4c3073cc5db56738b99bcbb8152bf4ae9a\n"
    "cbb339722c8451885e961a0e0b6a05783cd3b5dad711b3fa0431544e451db1fa\n"
    "629b55c668028cc27076d44f36afca5fce2beba4c3b2fe8f8a5e2275a579303e\n"
    "4a732bfe30394e7371df022078e9e7df89aeb2b4fe494d44e63f1d3b1e49fef2\n";
constexpr std::string_view kWritesDigest = "068f23afd068e55f8f8a22339723b22fd3b8f9d8b8e2cba4081fc4cf83dc33d0";
constexpr std::string_view kStoredDigest = "6b6ce539914f86406867e0ae13ec8658aacbcca514ab5dd68f135032f42f3ba4";
constexpr std::string_view kServedDigest = "afc64c3f11381f39e09843fdd38f39806cce115aff21c8c77eb2977946c6212a";
constexpr std::string_view kFinalStateRoot = "68675e1fc2b995ac98ca19e40295bad68aff1321db897b9102f6d6e1dfca6c9d";

TEST(ChainRecordBytes, MatchThoseOfTheFirstRelease) {
  orvo_test::TempFolder folder;
  const auto path = folder.path() / "blockchain.db";
  const auto steps = chain_steps();
  auto log = std::make_shared<orvo_test::WriteLog>();
  std::string served;
  std::uint64_t height = 0;
  orvochain_core::State live;
  {
    auto chain = Blockchain::new_with_genesis(orvo_test::recording_rocks_storage(path, log), genesis_block());
    ASSERT_TRUE(chain) << chain.error().message();
    build(*chain, steps);
    EXPECT_EQ(state_roots(*chain), kStateRoots);
    EXPECT_EQ(chain->state().state_root(), kFinalStateRoot);
    EXPECT_GT(chain->state().accounts().size(), 300u);
    served = served_json_digest(*chain);
    height = chain->height();
    live = chain->state();
  }
  EXPECT_EQ(writes_digest(log->written()), kWritesDigest);
  EXPECT_EQ(served, kServedDigest);

  auto store = orvochain_core::RocksStorage::open(path);
  ASSERT_TRUE(store);
  EXPECT_EQ(stored_records_digest(**store, height), kStoredDigest);
  store->reset();

  auto reopened = Blockchain::open(path);
  ASSERT_TRUE(reopened) << reopened.error().message();
  EXPECT_EQ(reopened->height(), height);
  EXPECT_EQ(reopened->state(), live);
  EXPECT_EQ(served_json_digest(*reopened), kServedDigest);
}

// A store written by the earlier chain store opens as it is and continues
// into exactly the same chain.
TEST(ChainRecordBytes, AStoreWrittenEarlierOpensAndContinues) {
  orvo_test::TempFolder folder;
  const auto path = folder.path() / "blockchain.db";
  std::filesystem::copy(std::filesystem::path(ORVO_CORE_TEST_DATA) / "four_block_store", path);
  auto steps = chain_steps();
  std::uint64_t height = 0;
  {
    auto chain = Blockchain::open(path);
    ASSERT_TRUE(chain) << chain.error().message();
    ASSERT_EQ(chain->height(), kStepsInStoredFixture);
    auto replayed = Blockchain::replay_blocks(chain->blocks());
    ASSERT_TRUE(replayed);
    EXPECT_EQ(chain->state(), *replayed);
    build(*chain, std::vector<Step>(steps.begin() + kStepsInStoredFixture, steps.end()));
    EXPECT_EQ(state_roots(*chain), kStateRoots);
    EXPECT_EQ(served_json_digest(*chain), kServedDigest);
    height = chain->height();
  }
  auto store = orvochain_core::RocksStorage::open(path);
  ASSERT_TRUE(store);
  EXPECT_EQ(stored_records_digest(**store, height), kStoredDigest);
}

// Blocks written in runs (one batch each) leave the same blocks, roots and
// final records, and each batch's snapshot is the one a block-by-block chain
// wrote at the height of the batch's last block.
TEST(ChainRecordBytes, RunsWriteTheSameRecords) {
  const auto steps = chain_steps();
  auto build_recorded = [&](const std::filesystem::path& path, const std::vector<std::size_t>& run_sizes,
                            Batches& batches) {
    auto log = std::make_shared<orvo_test::WriteLog>();
    std::uint64_t height = 0;
    {
      auto chain = Blockchain::new_with_genesis(orvo_test::recording_rocks_storage(path, log), genesis_block());
      EXPECT_TRUE(chain);
      build(*chain, steps, run_sizes);
      EXPECT_EQ(state_roots(*chain), kStateRoots);
      EXPECT_EQ(served_json_digest(*chain), kServedDigest);
      height = chain->height();
    }
    batches = log->written();
    return height;
  };
  auto snapshots_by_height = [](const Batches& batches) {
    std::map<std::string, std::vector<std::uint8_t>> by_height;  // height record -> snapshot
    for (const auto& batch : batches) {
      const auto height = std::find_if(batch.begin(), batch.end(), [](auto& p) { return p.key == orvochain_core::kHeightKey; });
      if (height != batch.end()) by_height[orvochain_crypto::to_hex(height->value)] = batch.back().value;
    }
    return by_height;
  };

  orvo_test::TempFolder folder;
  Batches single;
  build_recorded(folder.path() / "single.db", {}, single);
  const auto single_snapshots = snapshots_by_height(single);

  Batches runs;
  const auto height = build_recorded(folder.path() / "runs.db", {3, 1, 5, 2}, runs);
  std::size_t block_batches = 0;
  for (const auto& batch : runs) {
    if (batch.size() < 3) continue;  // the genesis write and the change outside blocks
    ++block_batches;
    // block_<h>..., then the height of the last block, then the snapshot at that height.
    ASSERT_EQ(batch[batch.size() - 2].key, orvochain_core::kHeightKey);
    ASSERT_EQ(batch.back().key, orvochain_core::kSnapshotKey);
    const auto last = *orvochain_core::decode_height(batch[batch.size() - 2].value);
    EXPECT_EQ(batch[batch.size() - 3].key, orvochain_core::block_key(last));
    const auto expected = single_snapshots.find(orvochain_crypto::to_hex(batch[batch.size() - 2].value));
    ASSERT_NE(expected, single_snapshots.end());
    EXPECT_EQ(batch.back().value, expected->second) << "snapshot at height " << last;
  }
  EXPECT_LE(block_batches, height / 2);  // runs, not one batch per block

  auto store = orvochain_core::RocksStorage::open(folder.path() / "runs.db");
  ASSERT_TRUE(store);
  EXPECT_EQ(stored_records_digest(**store, height), kStoredDigest);
}

}  // namespace
