#include "core/state.hpp"

#include <cassert>

#include "core/account_codec.hpp"
#include "core/encoding.hpp"
#include "crypto/hash.hpp"
#include "crypto/hex.hpp"
#include "platform/log.hpp"

namespace orvochain_core {

State& State::operator=(const State& other) {
  assert(!journal_ && "assigning over a State with an open change");
  accounts_ = other.accounts_;
  storage_ = other.storage_;
  return *this;
}

std::optional<Account> State::get_account(std::string_view address) const {
  auto it = accounts_.find(address);
  if (it == accounts_.end()) return std::nullopt;
  return it->second;
}

void State::set_account(std::string_view address, Account account) {
  if (traced_) {
    orvo_log::println("🔍 set_account({}): balance={}, code_hash={}", address, to_decimal(account.balance),
                      code_hash_debug(account.code_hash));
  }
  store_account(address, std::move(account));
}

void State::store_account(std::string_view address, Account account) {
  auto it = accounts_.find(address);
  if (journal_) {
    journal_->push_back(AccountUndo{std::string(address),
                                    it == accounts_.end() ? std::nullopt : std::optional<Account>(it->second)});
  }
  if (it == accounts_.end()) {
    accounts_.emplace(std::string(address), std::move(account));
  } else {
    it->second = std::move(account);
  }
}

u128 State::get_balance(std::string_view address) const {
  auto it = accounts_.find(address);
  const u128 balance = it == accounts_.end() ? 0 : it->second.balance;
  if (traced_) orvo_log::println("🔍 state.get_balance({}): returning balance={}", address, to_decimal(balance));
  return balance;
}

ChainResult<void> State::increment_nonce(std::string_view address) {
  auto account = get_account(address);
  if (!account) return std::unexpected(ChainError::invalid_transaction("Account not found"));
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
    if (recipient && !checked_add(recipient->balance, amount)) {
      return std::unexpected(ChainError::invalid_transaction("Recipient balance overflow"));
    }
  }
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
}

std::vector<orvochain_crypto::Address> State::get_all_contracts() const {
  std::vector<orvochain_crypto::Address> out;
  for (const auto& [address, account] : accounts_) {
    if (!account.code_hash) continue;
    if (auto parsed = orvochain_crypto::Address::from_hex(address)) out.push_back(std::move(*parsed));
  }
  return out;
}

void State::restore(const StateSnapshot& snapshot) {
  assert(!journal_ && "restoring a State with an open change");
  accounts_.clear();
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
    StateSnapshot::StorageEntries entries(inner.begin(), inner.end());
    snapshot.storage.emplace_back(contract, std::move(entries));
  }
  return snapshot;
}

std::string State::state_root() const {
  std::size_t size = kFixedU64;
  for (const auto& [address, account] : accounts_) size += encoded_text_size(address) + encoded_account_size(account);
  Writer w(size);
  w.write_u64(accounts_.size());
  for (const auto& [address, account] : accounts_) {
    w.write_text(address);
    write_account(w, account);
  }
  const auto bytes = std::move(w).finish();
  const auto digest = orvochain_crypto::MultiHash::sha256(std::span<const std::uint8_t>(bytes));
  return orvochain_crypto::to_hex(digest);
}

StateChange State::begin_change(Trace trace) {
  assert(!journal_ && "one state change at a time");
  journal_.emplace();
  traced_ = trace == Trace::printed;
  return StateChange(*this);
}

void State::undo_all() {
  auto journal = std::move(*journal_);
  journal_.reset();
  traced_ = true;
  for (auto it = journal.rbegin(); it != journal.rend(); ++it) {
    if (auto* a = std::get_if<AccountUndo>(&*it)) {
      if (a->previous) {
        accounts_.insert_or_assign(std::move(a->address), std::move(*a->previous));
      } else {
        accounts_.erase(a->address);
      }
    } else {
      auto& s = std::get<StorageUndo>(*it);
      auto c = storage_.find(s.contract);
      assert(c != storage_.end());
      if (s.previous) {
        c->second.insert_or_assign(std::move(s.key), std::move(*s.previous));
      } else {
        c->second.erase(s.key);
      }
      if (s.contract_was_absent) storage_.erase(c);
    }
  }
}

void StateChange::commit() {
  if (!state_) return;
  state_->journal_.reset();
  state_->traced_ = true;
  state_ = nullptr;
}

void StateChange::rollback() {
  if (!state_) return;
  state_->undo_all();
  state_ = nullptr;
}

}  // namespace orvochain_core
