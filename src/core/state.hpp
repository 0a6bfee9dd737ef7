// The world state: one Account per address text and, for contracts, a key/value
// store of byte strings.
//
// Thread safety: none of its own. Every caller reaches the State through the
// chain store while holding the chain store's lock (SharedBlockchain), so no
// two operations interleave and the maps need no inner locks.
//
// Keys are used exactly as given: no case folding, no "0x" handling; two texts
// that differ in letter case are two accounts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/account.hpp"
#include "core/amount.hpp"
#include "core/detail/encoded_runs.hpp"
#include "core/error.hpp"
#include "core/snapshot.hpp"
#include "crypto/address.hpp"

namespace orvochain_core {

class StateChange;

class State {
 public:
  using Bytes = std::vector<std::uint8_t>;
  // Ordered by the address bytes (std::string compares as unsigned bytes, a
  // prefix first): the state root walks the accounts in exactly this order.
  using AccountMap = std::map<std::string, Account, std::less<>>;
  using ContractStorage = std::map<std::string, Bytes, std::less<>>;
  using StorageMap = std::map<std::string, ContractStorage, std::less<>>;

  State() = default;
  State(const State& other)
      : accounts_(other.accounts_),
        storage_(other.storage_),
        account_runs_(other.account_runs_),
        storage_runs_(other.storage_runs_) {}
  State& operator=(const State& other);
  State(State&& other) noexcept = default;
  State& operator=(State&& other) noexcept = default;

  // Copy of the account stored under exactly this text.
  [[nodiscard]] std::optional<Account> get_account(std::string_view address) const;
  // Prints "🔍 set_account(...)" then inserts or replaces the account.
  void set_account(std::string_view address, Account account);
  // Balance, 0 without an account; prints "🔍 state.get_balance(...)".
  [[nodiscard]] u128 get_balance(std::string_view address) const;
  // InvalidTransaction "Account not found" when there is no account.
  [[nodiscard]] ChainResult<void> increment_nonce(std::string_view address);
  // Moves `amount`, raising the sender's nonce. InvalidTransaction "Sender
  // account not found", InsufficientBalance, or InvalidTransaction when the
  // recipient's balance or the sender's nonce would overflow. Nothing changes
  // on failure.
  [[nodiscard]] ChainResult<void> transfer(std::string_view from, std::string_view to, u128 amount);

  [[nodiscard]] std::optional<Bytes> get_storage(std::string_view contract, std::string_view key) const;
  void set_storage(std::string_view contract, std::string_view key, Bytes value);

  // Normalised addresses of the accounts with a code hash whose key parses as an
  // address; the others are skipped.
  [[nodiscard]] std::vector<orvochain_crypto::Address> get_all_contracts() const;

  // Replaces the whole state by the snapshot (later duplicates win). No trace lines.
  void restore(const StateSnapshot& snapshot);
  [[nodiscard]] StateSnapshot capture() const;

  // SHA-256 over the compact encoding of all (address, Account) pairs in address
  // byte order, as 64 lowercase hex digits. Contract storage is not included.
  // Only accounts changed since the last call are encoded again.
  [[nodiscard]] std::string state_root() const;
  // The "state_snapshot" record of this state: accounts in address order, then
  // contracts and their entries in key order. Encodes only what changed since
  // the last call; the same bytes as encoding capture().
  [[nodiscard]] std::vector<std::uint8_t> encode_snapshot() const;

  [[nodiscard]] const AccountMap& accounts() const { return accounts_; }
  [[nodiscard]] const StorageMap& storage() const { return storage_; }

  // Starts recording every change so that it can be undone. One change at a
  // time; the State must not move while it is open. See StateChange.
  // Untraced, the "🔍" trace lines stay unprinted while the change is open: for
  // trial runs that are always rolled back.
  enum class Trace { printed, untraced };
  [[nodiscard]] StateChange begin_change(Trace trace = Trace::printed);

  friend bool operator==(const State& a, const State& b) {
    return a.accounts_ == b.accounts_ && a.storage_ == b.storage_;
  }

 private:
  friend class StateChange;

  struct AccountUndo {
    std::string address;
    std::optional<Account> previous;
  };
  struct StorageUndo {
    std::string contract;
    std::string key;
    std::optional<Bytes> previous;
    bool contract_was_absent;
  };
  using Undo = std::variant<AccountUndo, StorageUndo>;

  void store_account(std::string_view address, Account account);
  void touch_storage(std::string_view contract, std::string_view key);
  // Undoes the journaled writes after the first `mark` ones, newest first.
  void undo_to(std::size_t mark);

  AccountMap accounts_;
  StorageMap storage_;
  // The encoded form of accounts_ and of each contract's entries, brought up
  // to date by state_root() and encode_snapshot(): a cache of the maps, so it
  // changes in const calls, under the same lock as every other use of the State.
  mutable detail::EncodedRuns account_runs_;
  mutable std::map<std::string, detail::EncodedRuns, std::less<>> storage_runs_;
  // Undo records of the open change, oldest first; empty optional when no change is open.
  std::optional<std::vector<Undo>> journal_;
  bool traced_ = true;  // false only while an untraced change is open
};

// An open change of a State: every account and storage write made through the
// State while it lives is recorded. rollback() (or destruction without
// commit()) puts the state back exactly as it was when the change began;
// commit() keeps the writes. Move-only; the State must outlive it.
//
//   auto change = chain.state().begin_change();
//   ... set_account / set_storage ...
//   if (auto r = chain.persist_state_now(); !r) return r;  // change rolls back
//   change.commit();
class StateChange {
 public:
  StateChange(StateChange&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  StateChange& operator=(StateChange&&) = delete;
  StateChange(const StateChange&) = delete;
  StateChange& operator=(const StateChange&) = delete;
  ~StateChange() { rollback(); }

  void commit();
  void rollback();
  // A point in this change to come back to: rollback_to(mark()) undoes every
  // write made after it and leaves the change open.
  [[nodiscard]] std::size_t mark() const;
  void rollback_to(std::size_t mark);

 private:
  friend class State;
  explicit StateChange(State& state) : state_(&state) {}
  State* state_;
};

}  // namespace orvochain_core
