/*
 * Tests the account State: transfers and their refusals, exact-text keys, listing contracts,
 * snapshot encode/decode/restore, the state root hash and StateChange undo scopes. Each test
 * builds a state with set_account and set_storage, then compares whole State objects with ==. That
 * means a refused or rolled-back operation must leave every account and storage map exactly as it
 * was. The last test runs a seeded random mix of operations and checks the stored root and
 * snapshot encodings against fresh encodings built from capture().
 */
#include "core/state.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/account_codec.hpp"
#include "core/snapshot_codec.hpp"
#include "crypto/hash.hpp"
#include "crypto/hex.hpp"

namespace {

using orvochain_core::Account;
using orvochain_core::ChainError;
using orvochain_core::State;
using orvochain_core::StateSnapshot;
using orvochain_core::u128;

// kOrvo scales whole-coin amounts into the u128 units that balances hold; some cases use raw units
// instead.
constexpr u128 kOrvo = orvochain_core::kUnitsPerOrvo;
// Both addresses are well-formed and lowercase, but State uses them as exact text keys, so every
// lookup must repeat them byte for byte.
const std::string kA = "0x1111111111111111111111111111111111111111";
const std::string kB = "0x2222222222222222222222222222222222222222";

// Gives kA the balance with nonce 0 and leaves kB absent, so a transfer must create the recipient.
State funded(u128 balance) {
  State s;
  s.set_account(kA, Account{.balance = balance});
  return s;
}

TEST(StateTransfer, MovesValueAndRaisesOnlyTheSendersNonce) {
  State s = funded(10 * kOrvo);
  ASSERT_TRUE(s.transfer(kA, kB, 10 * kOrvo));  // the whole balance
  // Sending the entire balance is allowed and leaves a zero-balance account in place; only the
  // sender's nonce moves, from 0 to 1.
  EXPECT_EQ(s.get_account(kA), (Account{.balance = 0, .nonce = 1}));
  EXPECT_EQ(s.get_account(kB), (Account{.balance = 10 * kOrvo, .nonce = 0}));
}

TEST(StateTransfer, RefusalsLeaveTheStateUnchanged) {
  struct Case {
    const char* name;
    State state;
    std::string from;
    std::string to;
    u128 amount;
    ChainError want;
  };
  // The recipient starts at kU128Max - 2, so receiving 3 would reach kU128Max + 1; that one-unit
  // overflow must be refused.
  State near_full = funded(5);
  near_full.set_account(kB, Account{.balance = orvochain_core::kU128Max - 2});
  State nonce_at_max;
  // The sender can afford 1 unit, so the only possible failure is the nonce increment past
  // UINT64_MAX.
  nonce_at_max.set_account(kA, Account{.balance = 5, .nonce = UINT64_MAX});
  Case cases[] = {
      {"one unit more than the balance", funded(7), kA, kB, 8, ChainError::insufficient_balance()},
      {"no sender account", State{}, kA, kB, 0, ChainError::invalid_transaction("Sender account not found")},
      {"recipient balance overflows", near_full, kA, kB, 3, ChainError::invalid_transaction("Recipient balance overflow")},
      {"sender nonce overflows", nonce_at_max, kA, kB, 1, ChainError::invalid_transaction("Account nonce overflow")},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Copying the state first lets the check below catch partial updates, such as a debit applied
    // before a later check failed.
    const State before = c.state;
    // The missing-sender case uses amount 0, so even a zero transfer needs an existing sender
    // account.
    auto r = c.state.transfer(c.from, c.to, c.amount);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
    EXPECT_EQ(c.state, before);
  }
}

TEST(StateTransfer, ToOneselfKeepsTheBalanceAndRaisesTheNonce) {
  State s = funded(3 * kOrvo);
  ASSERT_TRUE(s.transfer(kA, kA, 2 * kOrvo));
  // Debit and credit hit the same entry, so the balance stays at 3 kOrvo while the nonce still
  // rises to 1.
  EXPECT_EQ(s.get_account(kA), (Account{.balance = 3 * kOrvo, .nonce = 1}));
}

// Keys are not normalised: lowercase and unprefixed spellings miss. A missing account reads as
// balance 0, while increment_nonce on it fails.
TEST(StateKeys, AreExactTexts) {
  State s;
  const std::string upper = "0xABCDEF0000000000000000000000000000000000";
  const std::string lower = "0xabcdef0000000000000000000000000000000000";
  s.set_account(upper, Account{.balance = 1});
  s.set_storage(upper, "k", {1});
  EXPECT_FALSE(s.get_account(lower));
  EXPECT_FALSE(s.get_account(lower.substr(2)));
  EXPECT_FALSE(s.get_storage(lower, "k"));
  EXPECT_EQ(s.get_balance(lower), 0u);
  ASSERT_FALSE(s.increment_nonce(lower));
  EXPECT_EQ(s.get_storage(upper, "k"), (std::vector<std::uint8_t>{1}));
}

// Only accounts with a code hash count as contracts. Keys that do not parse as addresses are
// dropped, and the ones kept come back in lowercase canonical form.
TEST(StateContracts, ListsParsableContractAddressesNormalised) {
  State s;
  s.set_account("0xABCDEF0000000000000000000000000000000000", Account{.code_hash = "c1"});
  s.set_account("not-an-address", Account{.code_hash = "c2"});
  s.set_account(kA, Account{.balance = 5});  // plain account
  auto contracts = s.get_all_contracts();
  ASSERT_EQ(contracts.size(), 1u);
  EXPECT_EQ(contracts[0].text(), "0xabcdef0000000000000000000000000000000000");
}

// Encoding the live State must give the same bytes as encoding its capture(). Decoding those bytes
// and restoring them must rebuild an equal state.
TEST(StateSnapshotTest, CaptureEncodeDecodeRestoreRoundTrips) {
  State s = funded(42);
  s.set_account(kB, Account{.balance = 1, .nonce = 9, .code_hash = "ab", .storage_root = ""});
  s.set_storage(kB, "name", {'x', 'y'});
  // An empty storage key holding an empty value must survive the round trip as a present entry.
  s.set_storage(kB, "", {});
  const auto bytes = orvochain_core::encode_state_snapshot(s);
  EXPECT_EQ(bytes, orvochain_core::encode_state_snapshot(s.capture()));
  auto decoded = orvochain_core::decode_state_snapshot(bytes);
  ASSERT_TRUE(decoded);
  State restored;
  restored.restore(*decoded);
  EXPECT_EQ(restored, s);

  // Every strict prefix is refused, never read as a shorter state.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(orvochain_core::decode_state_snapshot(std::span(bytes.data(), n))) << n;
  }
}

// restore first discards all existing accounts and storage. It then applies the snapshot's lists
// in order, so the second kB entry (balance 2) and the second "k" value ({2}) win.
TEST(StateSnapshotTest, RestoreReplacesEverythingAndLaterDuplicatesWin) {
  State s = funded(1);
  s.set_storage(kA, "old", {1});
  StateSnapshot snap;
  snap.accounts = {{kB, Account{.balance = 1}}, {kB, Account{.balance = 2}}};
  snap.storage = {{kB, {{"k", {1}}, {"k", {2}}}}};
  s.restore(snap);
  EXPECT_FALSE(s.get_account(kA));
  EXPECT_FALSE(s.get_storage(kA, "old"));
  EXPECT_EQ(s.get_account(kB)->balance, 2u);
  EXPECT_EQ(s.get_storage(kB, "k"), (std::vector<std::uint8_t>{2}));
}

// Fixes write_account's exact byte output for one account. The Writer is sized up front by
// encoded_account_size before finish().
TEST(AccountCodec, MatchesTheDocumentedBytes) {
  const Account a{.balance = kOrvo, .nonce = 1};
  orvochain_core::Writer w(orvochain_core::encoded_account_size(a));
  orvochain_core::write_account(w, a);
  const auto bytes = std::move(w).finish();
  EXPECT_EQ(orvochain_crypto::to_hex(bytes), "000064a7b3b6e00d000000000000000001000000000000000000");
}

// The root is the hex SHA-256 of a u64 account count followed by each address text and account in
// byte order of the address. Insertion order does not matter.
TEST(StateRoot, IsShaOfSortedAccountsAndIgnoresStorage) {
  State s;
  s.set_account(kB, Account{.balance = 2});
  s.set_account(kA, Account{.balance = 1});
  s.set_account(kA + "0", Account{.balance = 3});  // a longer text with kA as prefix sorts after kA

  // Hand-built input: count, then (address, account) in byte order.
  const std::pair<std::string, Account> sorted[] = {
      {kA, Account{.balance = 1}}, {kA + "0", Account{.balance = 3}}, {kB, Account{.balance = 2}}};
  // The buffer is sized as 8 bytes for the count, plus, for each entry, 8 bytes before the address
  // text, the text itself and the encoded account.
  std::size_t size = 8;
  for (const auto& [addr, acc] : sorted) size += 8 + addr.size() + orvochain_core::encoded_account_size(acc);
  orvochain_core::Writer w(size);
  w.write_u64(3);
  for (const auto& [addr, acc] : sorted) {
    w.write_text(addr);
    orvochain_core::write_account(w, acc);
  }
  const auto input = std::move(w).finish();
  const std::string expected = orvochain_crypto::to_hex(orvochain_crypto::MultiHash::sha256(std::span<const std::uint8_t>(input)));
  EXPECT_EQ(s.state_root(), expected);

  // Storage is not part of the root input, so writing storage leaves the root unchanged.
  s.set_storage(kA, "k", {1, 2, 3});
  EXPECT_EQ(s.state_root(), expected);
}

// Dropping a change scope without commit undoes every mutation made during its lifetime, including
// new accounts and newly created storage maps. After commit, rollback does nothing.
TEST(StateChangeTest, RollbackRestoresExactlyAndCommitKeeps) {
  State s = funded(100);
  s.set_storage(kA, "kept", {7});
  const State before = s;
  {
    auto change = s.begin_change();
    ASSERT_TRUE(s.transfer(kA, kB, 40));
    ASSERT_TRUE(s.transfer(kB, kA, 10));
    s.set_storage(kA, "kept", {8});
    s.set_storage(kA, "new", {9});
    s.set_storage(kB, "fresh contract", {1});
    s.set_account(kA, Account{.balance = 5, .code_hash = "x"});
  }  // dropped without commit
  EXPECT_EQ(s, before);
  EXPECT_EQ(s.storage().count(kB), 0u);  // a contract map created inside the change is gone

  auto change = s.begin_change();
  ASSERT_TRUE(s.transfer(kA, kB, 40));
  change.commit();
  change.rollback();  // no effect after commit
  EXPECT_EQ(s.get_account(kB)->balance, 40u);

  // A new change can begin once the last one is closed.
  auto again = s.begin_change();
  ASSERT_TRUE(s.increment_nonce(kB));
  // The rollback undoes only the nonce increment; kB keeps the 40 it received under the committed
  // change, and its nonce returns to 0.
  again.rollback();
  EXPECT_EQ(s.get_account(kB)->nonce, 0u);
}

// The root and the snapshot are kept encoded between calls; whatever the
// sequence of changes, undone changes, copies and restores, they must equal a
// fresh encoding of the maps.
TEST(StateEncodingCache, MatchesAFreshEncodingAfterEveryKindOfChange) {
  // Builds the root input through the snapshot encoder, independently of the State's stored
  // encoding, so the two can be compared.
  auto fresh_root = [](const State& s) {
    const auto snapshot = s.capture();
    auto bytes = orvochain_core::encode_state_snapshot(StateSnapshot{snapshot.accounts, {}});
    bytes.resize(bytes.size() - 8);  // without the empty storage list: the root's input
    return orvochain_crypto::to_hex(orvochain_crypto::MultiHash::sha256(std::span<const std::uint8_t>(bytes)));
  };
  auto expect_fresh = [&](const State& s, int step) {
    ASSERT_EQ(s.state_root(), fresh_root(s)) << "step " << step;
    ASSERT_EQ(orvochain_core::encode_state_snapshot(s), orvochain_core::encode_state_snapshot(s.capture()))
        << "step " << step;
  };

  // Few enough keys that runs fill, split and empty; texts that sort by byte and prefix.
  std::mt19937 rng(11);
  // There are 150 possible keys, a third of them in uppercase hex. For example, i=12 gives "0xC"
  // and i=13 gives "0xd"; "0x1" is also a prefix of "0x10".
  auto key = [&] {
    const int i = static_cast<int>(rng() % 150);
    return i % 3 == 0 ? fmt::format("0x{:X}", i) : fmt::format("0x{:x}", i);
  };
  State s;
  std::optional<orvochain_core::StateChange> change;
  for (int step = 0; step < 1500; ++step) {
    // Out of 10 draws: 3 plain account writes, 1 contract write, 1 transfer, 1 storage write, 1
    // open/close of a change, 1 copy-and-reset, 1 self-restore, and 1 (case 9) consistency check.
    switch (rng() % 10) {
      case 0: case 1: case 2:
        s.set_account(key(), Account{.balance = rng() % 1000, .nonce = rng() % 3});
        break;
      case 3:
        s.set_account(key(), Account{.balance = 1, .code_hash = std::string(rng() % 5, 'c')});
        break;
      case 4:
        (void)s.transfer(key(), key(), rng() % 50);
        break;
      case 5:
        s.set_storage(key(), key(), std::vector<std::uint8_t>(rng() % 4, 1));
        break;
      case 6:
        // Only one change is open at a time; this case closes the open one by a random commit or
        // rollback, or opens a new one.
        if (change) {
          rng() % 2 ? change->rollback() : change->commit();
          change.reset();
        } else {
          change.emplace(s.begin_change());
        }
        break;
      case 7:
        // Runs only with no open change and at 1 in 8 odds. The stored encodings must survive
        // being replaced by an empty state and then copy-assigned back.
        if (!change && rng() % 8 == 0) {
          State copy = s;
          s = State();
          expect_fresh(s, step);
          s = copy;
        }
        break;
      case 8:
        // Restoring the state's own capture must leave root and snapshot encodings equal to fresh
        // ones.
        if (!change && rng() % 20 == 0) s.restore(s.capture());
        break;
      default:
        expect_fresh(s, step);
    }
  }
  // Closes any change still open, undoing its mutations before the final check.
  if (change) change->rollback();
  expect_fresh(s, -1);
}

}  // namespace
