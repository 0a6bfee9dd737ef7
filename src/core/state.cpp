/*
 * Keeps the world state in ordered maps, alongside a cache of their encoded form (account_runs_,
 * storage_runs_). Writes mark entries in that cache as touched, and state_root and encode_snapshot
 * refresh and reuse it. While a StateChange is open, store_account and set_storage first push an
 * undo record with the previous value onto journal_. rollback and rollback_to replay those records
 * newest first through undo_to, which restores each value and touches the cache again so the
 * undone keys are re-encoded. traced_ gates the "🔍" trace lines and goes back to true whenever a
 * change closes.
 */
#include "core/state.hpp"

#include <cassert>

#include "core/account_codec.hpp"
#include "core/encoding.hpp"
#include "crypto/hash.hpp"
#include "crypto/hex.hpp"
#include "platform/log.hpp"
#include "platform/log_text.hpp"

namespace orvochain_core {

using orvo_platform::log_text_unquoted;

namespace {

// One (address, Account) pair of the state root's and the snapshot's list.
struct AccountEntryCodec {
  // size must equal the byte count write emits for the same pair, and write emits the same bytes
  // per account as the snapshot codec. This is why the cached runs reproduce encoding capture().
  static std::size_t size(const std::string& address, const Account& account) {
    return encoded_text_size(address) + encoded_account_size(account);
  }
  static void write(Writer& w, const std::string& address, const Account& account) {
    w.write_text(address);
    write_account(w, account);
  }
};

// One (key, bytes) pair of a contract's entries in the snapshot.
struct StorageEntryCodec {
  static std::size_t size(const std::string& key, const State::Bytes& value) {
    return encoded_text_size(key) + encoded_bytes_size(value.size());
  }
  static void write(Writer& w, const std::string& key, const State::Bytes& value) {
    w.write_text(key);
    w.write_bytes(value);
  }
};

}  // namespace

State& State::operator=(const State& other) {
  assert(!journal_ && "assigning over a State with an open change");
  // journal_ and traced_ are not copied. The assert requires that no change is open on this State,
  // and a change open on other is not carried over.
  accounts_ = other.accounts_;
  storage_ = other.storage_;
  account_runs_ = other.account_runs_;
  storage_runs_ = other.storage_runs_;
  return *this;
}

std::optional<Account> State::get_account(std::string_view address) const {
  auto it = accounts_.find(address);
  if (it == accounts_.end()) return std::nullopt;
  return it->second;
}

void State::set_account(std::string_view address, Account account) {
  if (traced_) {
    orvo_log::println("🔍 set_account({}): balance={}, code_hash={}", log_text_unquoted(address),
                      to_decimal(account.balance), code_hash_debug(account.code_hash));
  }
  store_account(address, std::move(account));
}

void State::store_account(std::string_view address, Account account) {
  auto it = accounts_.find(address);
  // The undo record is taken before the write. It holds the previous account, or nullopt when the
  // address was new so that undo_to erases it.
  if (journal_) {
    journal_->push_back(AccountUndo{std::string(address),
                                    it == accounts_.end() ? std::nullopt : std::optional<Account>(it->second)});
  }
  if (it == accounts_.end()) {
    accounts_.emplace(std::string(address), std::move(account));
  } else {
    it->second = std::move(account);
  }
  // Marks the address as changed in the cache, so the next state_root or encode_snapshot
  // re-encodes only it.
  account_runs_.touch(address);
}

u128 State::get_balance(std::string_view address) const {
  auto it = accounts_.find(address);
  const u128 balance = it == accounts_.end() ? 0 : it->second.balance;
  if (traced_) orvo_log::println("🔍 state.get_balance({}): returning balance={}", log_text_unquoted(address),
                                to_decimal(balance));
  return balance;
}

ChainResult<void> State::increment_nonce(std::string_view address) {
  auto account = get_account(address);
  if (!account) return std::unexpected(ChainError::invalid_transaction("Account not found"));
  // UINT64_MAX is refused before the increment, so the nonce never wraps to 0.
  if (account->nonce == UINT64_MAX) return std::unexpected(ChainError::invalid_transaction("Account nonce overflow"));
  ++account->nonce;
  set_account(address, std::move(*account));
  return {};
}

ChainResult<void> State::transfer(std::string_view from, std::string_view to, u128 amount) {
  auto sender = get_account(from);
  if (!sender) return std::unexpected(ChainError::invalid_transaction("Sender account not found"));
  if (sender->balance < amount) return std::unexpected(ChainError::insufficient_balance());
  if (sender->nonce == UINT64_MAX) return std::unexpected(ChainError::invalid_transaction("Account nonce overflow"));
  // Check the credit before anything is written, so a refused transfer leaves no trace.
  if (from != to) {
    const auto recipient = get_account(to);
    // A missing recipient starts at 0, so only an existing balance can overflow. A recipient
    // holding 2^128−1 receiving 1 fails here, before the sender is touched.
    if (recipient && !checked_add(recipient->balance, amount)) {
      return std::unexpected(ChainError::invalid_transaction("Recipient balance overflow"));
    }
  }
  // The balance and nonce checks above guarantee that neither of these wraps.
  sender->balance -= amount;
  ++sender->nonce;
  set_account(from, std::move(*sender));
  // Read after the debit, so a transfer to oneself sees the debited sender.
  Account recipient = get_account(to).value_or(Account{});
  recipient.balance += amount;  // cannot overflow: checked above, or the amount was just debited here
  set_account(to, std::move(recipient));
  return {};
}

std::optional<State::Bytes> State::get_storage(std::string_view contract, std::string_view key) const {
  auto c = storage_.find(contract);
  if (c == storage_.end()) return std::nullopt;
  auto k = c->second.find(key);
  if (k == c->second.end()) return std::nullopt;
  return k->second;
}

void State::set_storage(std::string_view contract, std::string_view key, Bytes value) {
  auto c = storage_.find(contract);
  const bool contract_absent = c == storage_.end();
  // A missing contract is created first so the key lookup has a map. contract_absent is recorded
  // so that undo_to drops the contract again rather than leaving an empty map behind.
  if (contract_absent) c = storage_.emplace(std::string(contract), ContractStorage{}).first;
  auto k = c->second.find(key);
  if (journal_) {
    journal_->push_back(StorageUndo{std::string(contract), std::string(key),
                                    k == c->second.end() ? std::nullopt : std::optional<Bytes>(k->second),
                                    contract_absent});
  }
  if (k == c->second.end()) {
    c->second.emplace(std::string(key), std::move(value));
  } else {
    k->second = std::move(value);
  }
  touch_storage(contract, key);
}

void State::touch_storage(std::string_view contract, std::string_view key) {
  // Only a contract already in the cache tracks single keys. Any other contract gets a fresh cache
  // entry that refresh encodes in full.
  auto runs = storage_runs_.find(contract);
  if (runs == storage_runs_.end()) {
    storage_runs_.try_emplace(std::string(contract));  // a contract new to the cache is encoded whole
  } else {
    runs->second.touch(key);
  }
}

std::vector<orvochain_crypto::Address> State::get_all_contracts() const {
  std::vector<orvochain_crypto::Address> out;
  for (const auto& [address, account] : accounts_) {
    // The result follows the map's address-text order.
    if (!account.code_hash) continue;
    if (auto parsed = orvochain_crypto::Address::from_hex(address)) out.push_back(std::move(*parsed));
  }
  return out;
}

void State::restore(const StateSnapshot& snapshot) {
  assert(!journal_ && "restoring a State with an open change");
  // Every account and contract may change, so the account cache is invalidated and the
  // per-contract caches are dropped. The next encode rebuilds them from the new maps.
  account_runs_.invalidate();
  storage_runs_.clear();
  accounts_.clear();
  // insert_or_assign makes later duplicates win: two entries for one address with balances 1 and 2
  // leave 2.
  for (const auto& [address, account] : snapshot.accounts) accounts_.insert_or_assign(address, account);
  storage_.clear();
  for (const auto& [contract, entries] : snapshot.storage) {
    ContractStorage inner;
    for (const auto& [key, value] : entries) inner.insert_or_assign(key, value);
    storage_.insert_or_assign(contract, std::move(inner));
  }
}

StateSnapshot State::capture() const {
  StateSnapshot snapshot;
  snapshot.accounts.reserve(accounts_.size());
  for (const auto& [address, account] : accounts_) snapshot.accounts.emplace_back(address, account);
  snapshot.storage.reserve(storage_.size());
  for (const auto& [contract, inner] : storage_) {
    // The inner map is already ordered by key, so the entries come out sorted.
    StateSnapshot::StorageEntries entries(inner.begin(), inner.end());
    snapshot.storage.emplace_back(contract, std::move(entries));
  }
  return snapshot;
}

std::string State::state_root() const {
  account_runs_.refresh<AccountEntryCodec>(accounts_);
  // The account count is hashed first, then the cached runs in map order. These are the same bytes
  // as the leading account section of encode_snapshot's output, so the root is SHA-256 of that
  // section.
  Writer count(kFixedU64);
  count.write_u64(accounts_.size());
  orvochain_crypto::Sha256Stream sha;
  sha.update(std::move(count).finish());
  for (const auto& run : account_runs_.runs()) sha.update(run.bytes);
  return orvochain_crypto::to_hex(sha.finish());
}

std::vector<std::uint8_t> State::encode_snapshot() const {
  account_runs_.refresh<AccountEntryCodec>(accounts_);
  // Account count, account runs and contract count; the loop adds each contract's name, entry
  // count and runs.
  std::size_t size = kFixedU64 + account_runs_.byte_size() + kFixedU64;
  for (const auto& [contract, entries] : storage_) {
    auto runs = storage_runs_.find(contract);
    // A contract with no cache entry, for example after restore, gets one here and is encoded
    // whole by refresh.
    if (runs == storage_runs_.end()) runs = storage_runs_.try_emplace(contract).first;
    runs->second.refresh<StorageEntryCodec>(entries);
    size += encoded_text_size(contract) + kFixedU64 + runs->second.byte_size();
  }
  Writer w(size);
  auto write_runs = [&w](const detail::EncodedRuns& runs) {
    // The runs are already in their encoded form and are appended as they are.
    for (const auto& run : runs.runs()) w.write_encoded(run.bytes);
  };
  w.write_u64(accounts_.size());
  write_runs(account_runs_);
  w.write_u64(storage_.size());
  for (const auto& [contract, entries] : storage_) {
    w.write_text(contract);
    w.write_u64(entries.size());
    // find always succeeds, because the sizing loop above created an entry for every contract in
    // storage_.
    write_runs(storage_runs_.find(contract)->second);
  }
  return std::move(w).finish();
}

StateChange State::begin_change(Trace trace) {
  assert(!journal_ && "one state change at a time");
  // An engaged journal_ is what makes store_account and set_storage record undo entries.
  journal_.emplace();
  traced_ = trace == Trace::printed;
  return StateChange(*this);
}

void State::undo_to(std::size_t mark) {
  auto& journal = *journal_;
  // The undo writes go to the maps directly, so they are not journaled themselves.
  for (; journal.size() > mark; journal.pop_back()) {
    if (auto* a = std::get_if<AccountUndo>(&journal.back())) {
      // The address is touched whether it is restored or erased, so the cache re-encodes it either
      // way.
      account_runs_.touch(a->address);
      if (a->previous) {
        accounts_.insert_or_assign(std::move(a->address), std::move(*a->previous));
      } else {
        accounts_.erase(a->address);
      }
    } else {
      auto& s = std::get<StorageUndo>(journal.back());
      auto c = storage_.find(s.contract);
      // The contract exists, because any later records for it were popped first and only the
      // oldest record can drop it.
      assert(c != storage_.end());
      touch_storage(s.contract, s.key);
      if (s.previous) {
        c->second.insert_or_assign(std::move(s.key), std::move(*s.previous));
      } else {
        c->second.erase(s.key);
      }
      // Only the first write to a new contract carries this flag, and being its oldest record it
      // is undone last. By then every key added to the contract has been erased, so the empty map
      // and its cache entry are removed.
      if (s.contract_was_absent) {
        storage_.erase(c);
        storage_runs_.erase(s.contract);
      }
    }
  }
}

void StateChange::commit() {
  // A moved-from or already closed change does nothing. This is why destruction after commit
  // leaves the writes alone.
  if (!state_) return;
  state_->journal_.reset();
  state_->traced_ = true;
  state_ = nullptr;
}

void StateChange::rollback() {
  if (!state_) return;
  // Mark 0 undoes every write of the change, newest first.
  state_->undo_to(0);
  state_->journal_.reset();
  state_->traced_ = true;
  state_ = nullptr;
}

std::size_t StateChange::mark() const {
  assert(state_ && "mark of a closed change");
  // The mark is the journal length. After three writes mark() is 3; two more writes followed by
  // rollback_to(3) undo just those two, newest first.
  return state_->journal_->size();
}

void StateChange::rollback_to(std::size_t mark) {
  assert(state_ && "rollback_to on a closed change");
  state_->undo_to(mark);
}

}  // namespace orvochain_core
