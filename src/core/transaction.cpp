/*
 * Maps transaction types and statuses to and from their names, builds transfers, and computes and
 * checks signatures. The id is the hex SHA-256 of the id input, and the signed digest is the
 * SHA-256 of that hex text. sign, signing_digest and verify_transaction_signature therefore all
 * depend on calculate_hash.
 */
#include "core/transaction.hpp"

#include "core/encoding.hpp"
#include "crypto/hex.hpp"

namespace orvochain_core {

using orvochain_crypto::Address;
using orvochain_crypto::MultiHash;

// Values outside the enumerators fall through to "Unknown".
std::string_view to_string(TransactionType type) {
  switch (type) {
    case TransactionType::Transfer: return "Transfer";
    case TransactionType::ContractCreation: return "ContractCreation";
    case TransactionType::ContractCall: return "ContractCall";
    case TransactionType::Stake: return "Stake";
    case TransactionType::Unstake: return "Unstake";
    case TransactionType::ValidatorRegistration: return "ValidatorRegistration";
  }
  return "Unknown";
}

std::string_view to_string(TransactionStatus status) {
  switch (status) {
    case TransactionStatus::Pending: return "Pending";
    case TransactionStatus::Confirmed: return "Confirmed";
    case TransactionStatus::Failed: return "Failed";
    case TransactionStatus::Replaced: return "Replaced";
  }
  return "Unknown";
}

std::optional<TransactionType> transaction_type_from_name(std::string_view name) {
  // Reverse lookup by trying each index below the count, which relies on the enumerators being
  // numbered 0 to count - 1 without gaps; the name "Unknown" yields nullopt.
  for (std::uint32_t i = 0; i < kTransactionTypeCount; ++i) {
    if (to_string(static_cast<TransactionType>(i)) == name) return static_cast<TransactionType>(i);
  }
  return std::nullopt;
}

std::optional<TransactionStatus> transaction_status_from_name(std::string_view name) {
  for (std::uint32_t i = 0; i < kTransactionStatusCount; ++i) {
    if (to_string(static_cast<TransactionStatus>(i)) == name) return static_cast<TransactionStatus>(i);
  }
  return std::nullopt;
}

Transaction Transaction::new_transfer(const Address& from, const Address& to, u128 amount, std::uint64_t nonce) {
  Transaction tx;
  tx.nonce = nonce;
  tx.from = from.text();
  tx.to = to.text();
  tx.amount = amount;
  tx.fee = 0;
  tx.tx_type = TransactionType::Transfer;
  tx.timestamp = UtcTime::now();
  tx.gas_limit = kTransferGasLimit;
  tx.gas_price = 0;
  tx.status = TransactionStatus::Pending;
  // The id is computed after all other fields are set, so it reflects them; the signature is still
  // empty at this point.
  tx.id = tx.calculate_hash();
  return tx;
}

std::string Transaction::calculate_hash() const {
  const auto input = transaction_id_input(*this);
  return orvochain_crypto::to_hex(MultiHash::sha256(input));
}

orvochain_crypto::Digest32 Transaction::signing_digest() const { return MultiHash::sha256(calculate_hash()); }

std::expected<void, ChainError> Transaction::sign(const orvochain_crypto::KeyPair& key_pair) {
  auto sig = orvochain_crypto::sign_digest(key_pair, signing_digest());
  // On failure the existing signature is left as it was.
  if (!sig) return std::unexpected(ChainError(sig.error()));
  signature = std::move(*sig);
  return {};
}

std::expected<void, ChainError> verify_transaction_signature(const Transaction& tx) {
  return verify_transaction_signature(tx, tx.calculate_hash());
}

// The given hash is used as is and hashed the way signing_digest does it, so a stale or wrong hash
// makes a correct signature fail.
std::expected<void, ChainError> verify_transaction_signature(const Transaction& tx, std::string_view calculated_hash) {
  if (!tx.signature) return std::unexpected(ChainError::invalid_transaction("No signature"));
  auto sender = Address::from_hex(tx.from);
  // from is parsed with from_hex, so uppercase digits or extra "0x" prefixes compare in canonical
  // form; an unparsable sender fails as "Invalid signature".
  if (!sender ||
      !orvochain_crypto::signature_matches_address(*tx.signature, MultiHash::sha256(calculated_hash), *sender)) {
    return std::unexpected(ChainError::invalid_transaction("Invalid signature"));
  }
  return {};
}

}  // namespace orvochain_core
