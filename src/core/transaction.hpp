// The transaction record, its id, the building of a transfer and its signing.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/amount.hpp"
#include "core/error.hpp"
#include "core/time.hpp"
#include "crypto/address.hpp"
#include "crypto/hash.hpp"
#include "crypto/signature.hpp"

namespace orvochain_core {

using orvochain_crypto::Signature;

// The value is the index in the binary encoding.
enum class TransactionType : std::uint32_t {
  Transfer = 0,
  ContractCreation = 1,
  ContractCall = 2,
  Stake = 3,
  Unstake = 4,
  ValidatorRegistration = 5,
};
inline constexpr std::uint32_t kTransactionTypeCount = 6;

enum class TransactionStatus : std::uint32_t { Pending = 0, Confirmed = 1, Failed = 2, Replaced = 3 };
inline constexpr std::uint32_t kTransactionStatusCount = 4;

// Variant names, as in JSON and in the RPC server's confirmation status.
[[nodiscard]] std::string_view to_string(TransactionType type);
[[nodiscard]] std::string_view to_string(TransactionStatus status);
[[nodiscard]] std::optional<TransactionType> transaction_type_from_name(std::string_view name);
[[nodiscard]] std::optional<TransactionStatus> transaction_status_from_name(std::string_view name);

inline constexpr std::uint64_t kTransferGasLimit = 21000;

// Field order is binding: it is the binary layout and the JSON array form.
struct Transaction {
  std::string id;                       // hash text; key of the pool and the index
  std::uint64_t nonce = 0;              // sender's sequence number
  std::string from;                     // address text
  std::optional<std::string> to;        // address text
  u128 amount = 0;
  u128 fee = 0;
  TransactionType tx_type = TransactionType::Transfer;
  std::vector<std::uint8_t> data;
  UtcTime timestamp;
  std::optional<Signature> signature;
  std::uint64_t gas_limit = 0;
  u128 gas_price = 0;
  TransactionStatus status = TransactionStatus::Pending;
  std::optional<std::uint64_t> confirmed_at_height;

  // Unsigned transfer stamped with the current time; its id is computed.
  [[nodiscard]] static Transaction new_transfer(const orvochain_crypto::Address& from,
                                                const orvochain_crypto::Address& to, u128 amount,
                                                std::uint64_t nonce);

  // SHA-256 over (nonce, from, to, amount, fee, data, timestamp) in the
  // compact encoding, as 64 lowercase hex characters.
  [[nodiscard]] std::string calculate_hash() const;
  // The stored id (not recomputed).
  [[nodiscard]] std::string hash() const { return id; }

  // The digest that is signed: SHA-256 of the 64 ASCII hex characters of
  // calculate_hash() (the text's bytes, not the 32 bytes it encodes).
  [[nodiscard]] orvochain_crypto::Digest32 signing_digest() const;

  // Replaces `signature` with a deterministic signature of signing_digest();
  // every other field, the id included, stays unchanged.
  [[nodiscard]] std::expected<void, ChainError> sign(const orvochain_crypto::KeyPair& key_pair);

  friend bool operator==(const Transaction&, const Transaction&) = default;
};

// Block acceptance's signature rule: InvalidTransaction "No signature" when
// absent; "Invalid signature" unless r and s are 32 bytes each and recovery id
// 0 or 1 yields the address of `from` (normalised with Address::from_hex).
[[nodiscard]] std::expected<void, ChainError> verify_transaction_signature(const Transaction& tx);
// The same for a caller that already holds tx.calculate_hash().
[[nodiscard]] std::expected<void, ChainError> verify_transaction_signature(const Transaction& tx,
                                                                         std::string_view calculated_hash);

}  // namespace orvochain_core
