/*
 * Turns a StateSnapshot into the "state_snapshot" record bytes and back. Encoding first sums the
 * exact encoded size so the Writer is sized once, then writes a count before each list: the
 * accounts, then the contracts, each followed by its own entries. The State overload hands off to
 * State::encode_snapshot, which reuses that State's cached encoded runs. Decoding reads the same
 * counts in the same order and returns the first failing read's error.
 */
#include "core/snapshot_codec.hpp"

#include <algorithm>

#include "core/account_codec.hpp"

namespace orvochain_core {

namespace {

// Accounts and storage are any ranges of pairs, so that the live maps and a
// captured snapshot share one writer.
template <class Accounts, class Storage>
std::vector<std::uint8_t> encode(const Accounts& accounts, const Storage& storage) {
  // Each list starts with a fixed-width u64 count. This line covers the account count, the later
  // kFixedU64 covers the contract count, and each contract adds one more for its entry count.
  std::size_t size = kFixedU64;
  for (const auto& [address, account] : accounts) size += encoded_text_size(address) + encoded_account_size(account);
  size += kFixedU64;
  for (const auto& [contract, entries] : storage) {
    size += encoded_text_size(contract) + kFixedU64;
    for (const auto& [key, value] : entries) size += encoded_text_size(key) + encoded_bytes_size(value.size());
  }
  // The writes below follow the size loop above field for field, so a field added to one must be
  // added to the other.
  Writer w(size);
  w.write_u64(std::size(accounts));
  for (const auto& [address, account] : accounts) {
    w.write_text(address);
    write_account(w, account);
  }
  w.write_u64(std::size(storage));
  for (const auto& [contract, entries] : storage) {
    w.write_text(contract);
    w.write_u64(std::size(entries));
    for (const auto& [key, value] : entries) {
      w.write_text(key);
      w.write_bytes(value);
    }
  }
  return std::move(w).finish();
}

}  // namespace

std::vector<std::uint8_t> encode_state_snapshot(const StateSnapshot& snapshot) {
  return encode(snapshot.accounts, snapshot.storage);
}

std::vector<std::uint8_t> encode_state_snapshot(const State& state) { return state.encode_snapshot(); }

// Each element takes at least one byte, so no reserve exceeds the bytes left.
DecodeResult<StateSnapshot> decode_state_snapshot(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  StateSnapshot snapshot;

  auto account_count = r.read_count();
  if (!account_count) return std::unexpected(account_count.error());
  // The count comes from the input, so the reserve is capped by the bytes left, and reserve_limit
  // is applied on top. A count of 1000000 with 40 bytes remaining reserves at most 40 entries.
  snapshot.accounts.reserve(
      reserve_limit<std::pair<std::string, Account>>(std::min<std::uint64_t>(*account_count, r.remaining())));
  // The loop runs to the stated count, but every read's result is checked, so the loop stops at
  // the first read that fails.
  for (std::uint64_t i = 0; i < *account_count; ++i) {
    auto address = r.read_text();
    if (!address) return std::unexpected(address.error());
    auto account = read_account(r);
    if (!account) return std::unexpected(account.error());
    snapshot.accounts.emplace_back(std::move(*address), std::move(*account));
  }

  auto contract_count = r.read_count();
  if (!contract_count) return std::unexpected(contract_count.error());
  snapshot.storage.reserve(reserve_limit<std::pair<std::string, StateSnapshot::StorageEntries>>(
      std::min<std::uint64_t>(*contract_count, r.remaining())));
  for (std::uint64_t i = 0; i < *contract_count; ++i) {
    auto contract = r.read_text();
    if (!contract) return std::unexpected(contract.error());
    auto entry_count = r.read_count();
    if (!entry_count) return std::unexpected(entry_count.error());
    StateSnapshot::StorageEntries entries;
    entries.reserve(reserve_limit<std::pair<std::string, StateSnapshot::Bytes>>(
        std::min<std::uint64_t>(*entry_count, r.remaining())));
    // Entries are kept in input order. Duplicate keys are not merged here; State::restore lets the
    // later one win.
    for (std::uint64_t j = 0; j < *entry_count; ++j) {
      auto key = r.read_text();
      if (!key) return std::unexpected(key.error());
      auto value = r.read_bytes();
      if (!value) return std::unexpected(value.error());
      entries.emplace_back(std::move(*key), std::move(*value));
    }
    // A contract enters the snapshot only after all of its entries have decoded.
    snapshot.storage.emplace_back(std::move(*contract), std::move(entries));
  }
  return snapshot;
}

}  // namespace orvochain_core
