// The chain store on a real RocksDB in a temp folder: creation, reopening, the
// rebuild path, confirmations across restarts, peer genesis blocks, and
// failed writes that must leave no trace.
#include "core/chain.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/encoding.hpp"
#include "core/rocks_storage.hpp"
#include "core/snapshot_codec.hpp"
#include "failing_allocator.hpp"
#include "support/chain_blocks.hpp"
#include "support/temp_folder.hpp"

namespace {

using orvochain_core::Account;
using orvochain_core::Block;
using orvochain_core::Blockchain;
using orvochain_core::ChainError;
using orvochain_core::ChainResult;
using orvochain_core::ChainStorage;
using orvochain_core::RocksStorage;
using orvochain_core::StoragePut;
using orvochain_core::u128;
using orvo_test::TestAccount;

constexpr u128 kOrvo = orvochain_core::kUnitsPerOrvo;
const std::string kZeroAddress(orvochain_core::kGenesisAddress);

// Wraps a real store; while `fail_writes` is set every write fails as a full
// disk would, and with `fail_allocation_after_write` memory runs out right after
// a write that succeeded.
struct StorageFaults {
  bool fail_writes = false;
  bool fail_allocation_after_write = false;
};

class FaultyStorage final : public ChainStorage {
 public:
  FaultyStorage(std::unique_ptr<ChainStorage> inner, StorageFaults* faults) : inner_(std::move(inner)), faults_(faults) {}
  ChainResult<std::optional<std::vector<std::uint8_t>>> get(std::string_view key) override { return inner_->get(key); }
  ChainResult<void> write_synced(std::span<const StoragePut> puts) override {
    if (faults_->fail_writes) return std::unexpected(ChainError::database_error("IO error: No space left on device"));
    auto r = inner_->write_synced(puts);
    if (r && faults_->fail_allocation_after_write) orvo_test::fail_next_allocation();
    return r;
  }

 private:
  std::unique_ptr<ChainStorage> inner_;
  StorageFaults* faults_;
};

class ChainStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path db_path() const { return folder_.path() / "blockchain.db"; }

  Blockchain open_chain() {
    auto chain = Blockchain::open(db_path());
    EXPECT_TRUE(chain) << chain.error().message();
    return std::move(*chain);
  }

  std::unique_ptr<RocksStorage> raw_store(const std::filesystem::path& path) {
    auto store = RocksStorage::open(path);
    EXPECT_TRUE(store) << store.error().message();
    return std::move(*store);
  }

  // A chain with rewards to `miner_`, a transfer from it to `other_` and back.
  void grow(Blockchain& chain) {
    orvo_test::mine_empty_blocks(chain, miner_.address, 2);
    const auto nonce = chain.get_nonce(miner_.address);
    auto t1 = orvo_test::signed_transfer(miner_, other_.address, 30 * kOrvo, nonce);
    auto t2 = orvo_test::signed_transfer(miner_, other_.address, 5 * kOrvo, nonce + 1);
    ASSERT_TRUE(chain.add_block(orvo_test::make_next_block(chain, {t1, t2}, other_.address)));
    auto t3 = orvo_test::signed_transfer(other_, miner_.address, 1 * kOrvo, 0);
    ASSERT_TRUE(chain.add_block(orvo_test::make_next_block(chain, {t3}, miner_.address)));
    transfer_ids_ = {t1.id, t2.id, t3.id};
  }

  orvo_test::TempFolder folder_;
  TestAccount miner_ = TestAccount::generate();
  TestAccount other_ = TestAccount::generate();
  std::vector<std::string> transfer_ids_;
};

TEST_F(ChainStoreTest, FreshStoreHoldsGenesisAndTheThreeRecords) {
  {
    Blockchain chain = open_chain();
    ASSERT_EQ(chain.block_count(), 1u);
    const Block& genesis = chain.latest_block();
    EXPECT_EQ(genesis.header.height, 0u);
    EXPECT_EQ(genesis.header.previous_hash, orvochain_core::kZeroHash);
    EXPECT_EQ(genesis.header.miner, kZeroAddress);
    EXPECT_EQ(genesis.header.hash, *Block::calculate_header_hash(genesis.header));
    EXPECT_EQ(chain.state().get_account(kZeroAddress), (Account{.balance = orvochain_core::kGenesisBalance}));
    EXPECT_EQ(chain.state().accounts().size(), 1u);  // no reward for a locally made genesis
  }
  auto store = raw_store(db_path());
  auto height = store->get("blockchain_height");
  ASSERT_TRUE(height && *height);
  EXPECT_EQ(**height, std::vector<std::uint8_t>(8, 0));
  auto block0 = store->get("block_0");
  ASSERT_TRUE(block0 && *block0);
  EXPECT_TRUE(orvochain_core::decode_block(**block0));
  auto snapshot = store->get("state_snapshot");
  ASSERT_TRUE(snapshot && *snapshot);
  auto decoded = orvochain_core::decode_state_snapshot(**snapshot);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->accounts.size(), 1u);
  EXPECT_EQ(decoded->accounts[0].second.balance, orvochain_core::kGenesisBalance);
}

TEST_F(ChainStoreTest, ReopenRestoresBlocksStateAndConfirmations) {
  std::vector<Block> blocks;
  orvochain_core::State state;
  {
    Blockchain chain = open_chain();
    grow(chain);
    chain.state().set_storage("0xcontract", "key", {1, 2});  // outside blocks, kept by the next persist
    ASSERT_TRUE(chain.persist_state_now());
    blocks = chain.blocks();
    state = chain.state();
  }
  Blockchain chain = open_chain();
  EXPECT_EQ(chain.blocks(), blocks);
  EXPECT_EQ(chain.state(), state);
  for (const auto& id : transfer_ids_) {
    auto c = chain.get_transaction_confirmation(id);
    ASSERT_TRUE(c) << id;
    EXPECT_EQ(c->status, orvochain_core::TransactionStatus::Confirmed);
  }
  // The latest block's transfer has 1 confirmation, the earlier ones 2.
  EXPECT_EQ(chain.get_transaction_confirmation(transfer_ids_[2])->confirmations, 1u);
  EXPECT_EQ(chain.get_transaction_confirmation(transfer_ids_[0])->confirmations, 2u);
  EXPECT_EQ(chain.get_transaction_confirmation(transfer_ids_[0])->block_height, chain.height() - 1);

  // A transfer confirmed before the restart cannot be replayed after it.
  const Block& previous = blocks[blocks.size() - 1];
  auto replay = orvo_test::make_next_block(chain, {previous.transactions[0]}, miner_.address);
  auto r = chain.add_block(replay);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ChainError::Kind::InvalidTransaction);
}

TEST_F(ChainStoreTest, RebuildWithoutSnapshotEqualsTheLiveState) {
  std::vector<Block> blocks;
  orvochain_core::State live;
  {
    Blockchain chain = open_chain();
    grow(chain);
    blocks = chain.blocks();
    live = chain.state();
  }
  // The same blocks and height in a store without "state_snapshot".
  const auto rebuilt_path = folder_.path() / "rebuilt.db";
  {
    auto store = raw_store(rebuilt_path);
    std::vector<StoragePut> puts;
    for (const auto& b : blocks) puts.push_back({orvochain_core::block_key(b.header.height), orvochain_core::encode_block(b)});
    puts.push_back({"blockchain_height", orvochain_core::encode_height(blocks.size() - 1)});
    ASSERT_TRUE(store->write_synced(puts));
  }
  auto rebuilt = Blockchain::open(rebuilt_path);
  ASSERT_TRUE(rebuilt) << rebuilt.error().message();
  EXPECT_EQ(rebuilt->state(), live);
  EXPECT_EQ(rebuilt->state().get_account(kZeroAddress)->balance, orvochain_core::kGenesisBalance);
  EXPECT_TRUE(rebuilt->get_transaction_confirmation(transfer_ids_[0]));
  auto replayed = Blockchain::replay_blocks(blocks);
  ASSERT_TRUE(replayed);
  EXPECT_EQ(*replayed, live);
}

TEST_F(ChainStoreTest, DamagedStoresRefuseToOpenWithTheirReason) {
  struct Case {
    const char* name;
    std::vector<StoragePut> damage;  // written over a chain of height 5
    ChainError::Kind kind;
    std::string detail_has;
  };
  const Case cases[] = {
      {"snapshot present but undecodable", {{"state_snapshot", {1, 2, 3}}}, ChainError::Kind::SerializationError,
       "state_snapshot"},
      {"height says 7 but block 6 is missing", {{"blockchain_height", orvochain_core::encode_height(7)}},
       ChainError::Kind::DatabaseError, "Block 6 not found"},
      // A record that does not decode gives the decoder's message alone.
      {"height record too short", {{"blockchain_height", {5, 0, 0}}}, ChainError::Kind::SerializationError,
       orvochain_core::decode_height(std::vector<std::uint8_t>{5, 0, 0}).error().message},
      {"block record undecodable", {{"block_3", {0xff}}}, ChainError::Kind::SerializationError,
       orvochain_core::decode_block(std::vector<std::uint8_t>{0xff}).error().message},
  };
  {
    Blockchain chain = open_chain();
    orvo_test::mine_empty_blocks(chain, miner_.address, 5);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = folder_.path() / c.name;
    std::filesystem::copy(db_path(), path, std::filesystem::copy_options::recursive);
    {
      auto store = raw_store(path);
      ASSERT_TRUE(store->write_synced(c.damage));
    }
    auto chain = Blockchain::open(path);
    ASSERT_FALSE(chain);
    EXPECT_EQ(chain.error().kind(), c.kind);
    EXPECT_NE(chain.error().detail().find(c.detail_has), std::string::npos) << chain.error().detail();
    EXPECT_FALSE(chain.error().detail().starts_with("block")) << chain.error().detail();
  }
  // The undamaged original still opens, height record longer than 8 bytes included.
  {
    auto store = raw_store(db_path());
    auto h = orvochain_core::encode_height(5);
    h.push_back(0x77);
    ASSERT_TRUE(store->write_synced(std::vector<StoragePut>{{"blockchain_height", h}}));
  }
  EXPECT_EQ(open_chain().height(), 5u);
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The live write-ahead log of a store: the newest "*.log" file.
std::filesystem::path live_log(const std::filesystem::path& db) {
  std::filesystem::path newest;
  for (const auto& entry : std::filesystem::directory_iterator(db)) {
    if (entry.path().extension() == ".log" && entry.path().filename() > newest.filename()) newest = entry.path();
  }
  return newest;
}

// Damage to the write-ahead log must never silently roll the chain back; only
// the torn last record that a kill during a write leaves is dropped.
TEST_F(ChainStoreTest, DamagedWriteAheadLogRefusesToOpen) {
  {
    Blockchain chain = open_chain();
    orvo_test::mine_empty_blocks(chain, miner_.address, 4);
  }
  // Reopened, the blocks so far move out of the log; blocks 5 to 7 are its records.
  std::string synced_at_6;
  {
    Blockchain chain = open_chain();
    orvo_test::mine_empty_blocks(chain, miner_.address, 2);
    synced_at_6 = file_bytes(db_path() / "SYNCED_SEQUENCE");
    orvo_test::mine_empty_blocks(chain, miner_.address, 1);
  }
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& db)> damage;
  };
  const Case cases[] = {
      {"a flipped byte", [](const std::filesystem::path& db) {
         std::string bytes = file_bytes(live_log(db));
         bytes[bytes.size() / 2] ^= 0x10;
         std::ofstream(live_log(db), std::ios::binary | std::ios::trunc) << bytes;
       }},
      {"the log deleted", [](const std::filesystem::path& db) { std::filesystem::remove(live_log(db)); }},
      {"the log cut short", [](const std::filesystem::path& db) {
         std::filesystem::resize_file(live_log(db), std::filesystem::file_size(live_log(db)) / 2);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = folder_.path() / c.name;
    std::filesystem::copy(db_path(), path, std::filesystem::copy_options::recursive);
    c.damage(path);
    auto chain = Blockchain::open(path);
    ASSERT_FALSE(chain) << "opened at height " << chain->height();
    EXPECT_EQ(chain.error().kind(), ChainError::Kind::DatabaseError);
    EXPECT_NE(chain.error().detail().find(path.string()), std::string::npos) << chain.error().detail();
    EXPECT_NE(chain.error().detail().find("Corruption"), std::string::npos) << chain.error().detail();
  }

  // A kill during the write of block 7: its record is torn and the write was
  // never acknowledged (nor recorded), so the store opens at block 6.
  std::ofstream(db_path() / "SYNCED_SEQUENCE", std::ios::binary | std::ios::trunc) << synced_at_6;
  std::filesystem::resize_file(live_log(db_path()), std::filesystem::file_size(live_log(db_path())) - 3);
  Blockchain chain = open_chain();
  EXPECT_EQ(chain.height(), 6u);
  auto replayed = Blockchain::replay_blocks(chain.blocks());
  ASSERT_TRUE(replayed);
  EXPECT_EQ(*replayed, chain.state());
}

// The record of the last synced write only ever adds a refusal: one that is
// missing, short, garbled or torn is ignored and made afresh, so a healthy
// store opens, and a log lost afterwards is noticed again.
TEST_F(ChainStoreTest, BadSyncedWriteRecordNeverRefusesAHealthyStore) {
  {
    Blockchain chain = open_chain();
    orvo_test::mine_empty_blocks(chain, miner_.address, 3);
  }
  const std::string good = file_bytes(db_path() / "SYNCED_SEQUENCE");
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& record)> spoil;
    bool made_afresh = true;
  };
  const auto write = [](const std::filesystem::path& record, const std::string& bytes) {
    std::ofstream(record, std::ios::binary | std::ios::trunc) << bytes;
  };
  std::string raised = good;
  raised[1] = static_cast<char>(raised[1] ^ 0x40);  // a higher sequence, its digest stale
  const Case cases[] = {
      {"missing", [](const auto& record) { std::filesystem::remove(record); }},
      {"empty", [&](const auto& record) { write(record, ""); }},
      {"short", [&](const auto& record) { write(record, good.substr(0, 5)); }},
      {"eight bytes of 0xff", [&](const auto& record) { write(record, std::string(8, '\xff')); }},
      {"torn: sequence raised, digest stale", [&](const auto& record) { write(record, raised); }},
      {"followed by junk", [&](const auto& record) { write(record, good + "junk"); }},
      {"a folder",
       [](const auto& record) {
         std::filesystem::remove(record);
         std::filesystem::create_directory(record);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = folder_.path() / c.name;
    std::filesystem::copy(db_path(), path, std::filesystem::copy_options::recursive);
    c.spoil(path / "SYNCED_SEQUENCE");
    {
      auto chain = Blockchain::open(path);
      ASSERT_TRUE(chain) << chain.error().message();
      EXPECT_EQ(chain->height(), 3u);
      orvo_test::mine_empty_blocks(*chain, miner_.address, 1);
    }
    if (!c.made_afresh) continue;
    std::filesystem::remove(live_log(path));
    auto lost = Blockchain::open(path);
    ASSERT_FALSE(lost) << "opened at height " << lost->height();
    EXPECT_NE(lost.error().detail().find("Corruption"), std::string::npos) << lost.error().detail();
  }
}

// A second open of a store in use is refused before it touches anything: the
// first keeps writing, and its record of synced writes still guards the store.
TEST_F(ChainStoreTest, SecondOpenOfAStoreInUseIsRefusedAndChangesNothing) {
  {
    Blockchain chain = open_chain();
    auto second = Blockchain::open(db_path());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind(), ChainError::Kind::DatabaseError);
    orvo_test::mine_empty_blocks(chain, miner_.address, 2);
  }
  std::filesystem::remove(live_log(db_path()));
  auto lost = Blockchain::open(db_path());
  ASSERT_FALSE(lost) << "opened at height " << lost->height();
  EXPECT_NE(lost.error().detail().find("Corruption"), std::string::npos) << lost.error().detail();
}

TEST_F(ChainStoreTest, PeerGenesisIsCheckedBeforeAnythingIsCreated) {
  // A genesis block made by another node's chain, with a transaction.
  const auto peer_path = folder_.path() / "peer.db";
  Block genesis;
  {
    auto peer = Blockchain::open(peer_path);
    ASSERT_TRUE(peer);
    genesis = peer->latest_block();
  }
  genesis.transactions.push_back(orvo_test::signed_transfer(miner_, other_.address, 1, 0));

  Block wrong_height = genesis;
  wrong_height.header.height = 1;
  Block wrong_previous = genesis;
  wrong_previous.header.previous_hash = std::string(63, '0');
  Block wrong_hash = genesis;
  wrong_hash.header.nonce += 1;  // hash no longer matches the header
  Block empty_hash = genesis;
  empty_hash.header.hash.clear();
  Block wrong_variant = genesis;  // a matching hash, but not the variant of height 0
  wrong_variant.header.hash_algorithm = orvochain_crypto::HashAlgorithm::Argon2;
  wrong_variant.header.hash = *Block::calculate_header_hash(wrong_variant.header);
  for (const Block* bad : {&wrong_height, &wrong_previous, &wrong_hash, &empty_hash, &wrong_variant}) {
    auto chain = Blockchain::new_with_genesis(db_path(), *bad);
    ASSERT_FALSE(chain);
    EXPECT_EQ(chain.error().kind(), ChainError::Kind::InvalidBlock);
    EXPECT_FALSE(std::filesystem::exists(db_path()));
  }

  {
    auto chain = Blockchain::new_with_genesis(db_path(), genesis);
    ASSERT_TRUE(chain) << chain.error().message();
    EXPECT_EQ(chain->latest_block(), genesis);
    // Stored as received: its transaction is not executed, so not confirmed, and no reward is credited.
    EXPECT_EQ(chain->state().accounts().size(), 1u);
    EXPECT_FALSE(chain->get_transaction_confirmation(genesis.transactions[0].id));
    orvo_test::mine_empty_blocks(*chain, miner_.address, 1);
  }
  // Never written over an existing chain.
  auto again = Blockchain::new_with_genesis(db_path(), genesis);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), ChainError::Kind::DatabaseError);

  // Reopened (and rebuilt), the peer genesis is still not applied twice.
  Blockchain chain = open_chain();
  EXPECT_EQ(chain.block_count(), 2u);
  EXPECT_FALSE(chain.get_transaction_confirmation(genesis.transactions[0].id));
  auto replayed = Blockchain::replay_blocks(chain.blocks());
  ASSERT_TRUE(replayed);
  EXPECT_EQ(*replayed, chain.state());
}

TEST_F(ChainStoreTest, FailedWritesLeaveChainStateAndIndexAsBefore) {
  StorageFaults faults;
  bool& fail_writes = faults.fail_writes;
  auto inner = raw_store(db_path());
  auto opened = Blockchain::open(std::make_unique<FaultyStorage>(std::move(inner), &faults));
  ASSERT_TRUE(opened);
  Blockchain chain = std::move(*opened);
  orvo_test::mine_empty_blocks(chain, miner_.address, 1);

  const auto blocks_before = chain.blocks();
  const auto state_before = chain.state();
  const auto index_before = chain.transaction_index();
  auto tx = orvo_test::signed_transfer(miner_, other_.address, 7 * kOrvo, 0);
  Block block = orvo_test::make_next_block(chain, {tx}, miner_.address);

  fail_writes = true;
  auto r = chain.add_block(block);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ChainError::Kind::DatabaseError);
  EXPECT_EQ(chain.blocks(), blocks_before);
  EXPECT_EQ(chain.state(), state_before);
  EXPECT_EQ(chain.transaction_index(), index_before);

  // A state change from outside blocks is undone when its persist fails.
  auto change = chain.apply_state_change([&](orvochain_core::State& s) -> ChainResult<void> {
    s.set_storage("0xcontract", "k", {1});
    return s.increment_nonce(miner_.address);
  });
  ASSERT_FALSE(change);
  EXPECT_EQ(chain.state(), state_before);

  // The same block goes in once the disk recovers.
  fail_writes = false;
  ASSERT_TRUE(chain.add_block(block));
  EXPECT_EQ(chain.state().get_account(other_.address)->balance, 7 * kOrvo);
  ASSERT_TRUE(chain.apply_state_change([](orvochain_core::State& s) -> ChainResult<void> {
    s.set_storage("0xcontract", "k", {1});
    return {};
  }));
  const auto final_state = chain.state();
  chain = Blockchain(std::move(chain));  // stays usable after a move
  ASSERT_EQ(chain.height(), 2u);
  {
    Blockchain closing = std::move(chain);
  }
  Blockchain reopened = open_chain();
  EXPECT_EQ(reopened.height(), 2u);
  EXPECT_EQ(reopened.state(), final_state);
}

// Once the block is durably written, running out of memory must not report a
// refusal: the block is on disk and must be whole in memory too.
TEST_F(ChainStoreTest, MemoryRunningOutAfterTheDurableWriteKeepsTheBlock) {
  StorageFaults faults;
  auto opened = Blockchain::open(std::make_unique<FaultyStorage>(raw_store(db_path()), &faults));
  ASSERT_TRUE(opened);
  Blockchain chain = std::move(*opened);
  orvo_test::mine_empty_blocks(chain, miner_.address, 1);
  auto t1 = orvo_test::signed_transfer(miner_, other_.address, 7 * kOrvo, 0);
  auto t2 = orvo_test::signed_transfer(miner_, other_.address, 1 * kOrvo, 1);
  Block block = orvo_test::make_next_block(chain, {t1, t2}, miner_.address);

  faults.fail_allocation_after_write = true;
  auto r = chain.add_block(block);
  orvo_test::cancel_allocation_failure();
  faults.fail_allocation_after_write = false;
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(chain.height(), 2u);
  EXPECT_EQ(chain.latest_block().header.hash, block.header.hash);
  EXPECT_TRUE(chain.get_transaction_confirmation(t1.id));
  EXPECT_TRUE(chain.get_transaction_confirmation(t2.id));
  EXPECT_EQ(chain.state().get_account(other_.address)->balance, 8 * kOrvo);

  // Memory and disk agree, and the chain goes on.
  orvo_test::mine_empty_blocks(chain, miner_.address, 1);
  const auto live = chain.state();
  const auto blocks = chain.blocks();
  {
    Blockchain closing = std::move(chain);
  }
  Blockchain reopened = open_chain();
  EXPECT_EQ(reopened.blocks(), blocks);
  EXPECT_EQ(reopened.state(), live);
}

// Accepting a block must not move the whole block list or rehash the whole
// transaction index: both grow geometrically, so 200 blocks cause only a handful
// of moves.
TEST_F(ChainStoreTest, BlockListAndIndexGrowGeometrically) {
  Blockchain chain = open_chain();
  orvo_test::mine_empty_blocks(chain, miner_.address, 1);
  int list_moves = 0;
  int index_rehashes = 0;
  for (std::uint64_t nonce = 0; nonce < 200; ++nonce) {
    const auto* list_before = chain.blocks().data();
    const auto buckets_before = chain.transaction_index().bucket_count();
    auto tx = orvo_test::signed_transfer(miner_, other_.address, 1, nonce);
    ASSERT_TRUE(chain.add_block(orvo_test::make_next_block(chain, {tx}, miner_.address)));
    list_moves += chain.blocks().data() != list_before;
    index_rehashes += chain.transaction_index().bucket_count() != buckets_before;
  }
  EXPECT_LE(list_moves, 8);
  EXPECT_LE(index_rehashes, 12);
}

TEST_F(ChainStoreTest, Queries) {
  Blockchain chain = open_chain();
  EXPECT_FALSE(chain.get_block(1));
  EXPECT_TRUE(chain.get_block(0));
  EXPECT_FALSE(chain.get_transaction_confirmation("unknown"));

  const std::string lower = "0xabcdef0000000000000000000000000000000000";
  const std::string upper = "0xABCDEF0000000000000000000000000000000000";
  chain.state().set_account(lower, Account{.nonce = 4, .code_hash = "c0de"});
  EXPECT_TRUE(chain.is_contract_address(upper));
  EXPECT_TRUE(chain.is_contract_address(lower.substr(2)));
  EXPECT_EQ(chain.get_nonce(upper), 0u);
  EXPECT_EQ(chain.get_nonce(lower), 4u);
  EXPECT_FALSE(chain.is_contract_address("0xnothex"));
  EXPECT_FALSE(chain.is_contract_address(kZeroAddress));  // plain account
  EXPECT_FALSE(chain.is_contract_address("0x3333333333333333333333333333333333333333"));
}

TEST(Confirmations, RequiredByTypeAndAmount) {
  using orvochain_core::TransactionType;
  struct Case {
    TransactionType type;
    u128 amount;
    std::uint64_t want;
  };
  const Case cases[] = {
      {TransactionType::Transfer, kOrvo - 1, 1},      {TransactionType::Transfer, kOrvo, 3},
      {TransactionType::Transfer, 100 * kOrvo - 1, 3}, {TransactionType::Transfer, 100 * kOrvo, 6},
      {TransactionType::ContractCall, 0, 6},          {TransactionType::Stake, 0, 12},
      {TransactionType::ContractCreation, 0, 12},     {TransactionType::ValidatorRegistration, 0, 12},
  };
  for (const auto& c : cases) {
    orvochain_core::Transaction tx;
    tx.tx_type = c.type;
    tx.amount = c.amount;
    tx.confirmed_at_height = 4;
    EXPECT_EQ(orvochain_core::required_confirmations(tx), c.want);
    // A chain of 5 blocks: height 4 is the latest, so 1 confirmation.
    auto conf = orvochain_core::confirmation_of(tx, 5);
    EXPECT_EQ(conf.confirmations, 1u);
    EXPECT_EQ(conf.is_final, c.want == 1);
    EXPECT_EQ(orvochain_core::confirmation_of(tx, 4).confirmations, 0u);  // beyond the chain
  }
}

}  // namespace
