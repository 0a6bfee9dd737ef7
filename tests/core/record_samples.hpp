// Small sample records for the record, encoding and JSON-form tests.
#pragma once

#include <string>

#include "core/block.hpp"
#include "core/transaction.hpp"
#include "crypto/signature.hpp"

namespace record_samples {

using namespace orvochain_core;

inline UtcTime fixed_time(std::uint32_t nanos = 123'456'700) {
  // The dereference relies on from_civil accepting these fixed fields.
  return *UtcTime::from_civil(2026, 12, 13, 20, 19, 43, nanos);
}

inline const orvochain_crypto::KeyPair& test_key() {
  // A static local, built once on the first call from the bytes 1 to 32, so every caller shares
  // one key.
  static const orvochain_crypto::KeyPair kp = [] {
    std::array<std::uint8_t, 32> secret{};
    for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(i + 1);
    return *orvochain_crypto::KeyPair::from_private_key(secret);
  }();
  return kp;
}

inline orvochain_crypto::Address test_address() {
  return orvochain_crypto::Address::from_public_key(test_key().public_key);
}

// A transfer signed by test_key(), with a fixed 30-character timestamp.
inline Transaction signed_transfer(u128 amount = 1'000'000'000'000'000'000ULL, std::uint64_t nonce = 0) {
  auto to = *orvochain_crypto::Address::from_hex("0x00112233445566778899aabbccddeeff00112233");
  Transaction tx = Transaction::new_transfer(test_address(), to, amount, nonce);
  // The creation time is replaced and the id recomputed before signing; otherwise the id would
  // still hash the clock time new_transfer read.
  tx.timestamp = fixed_time();
  tx.id = tx.calculate_hash();
  auto signed_ok = tx.sign(test_key());
  (void)signed_ok;
  return tx;
}

// Every optional field absent, odd-length signature halves elsewhere.
inline Transaction bare_transaction() {
  Transaction tx;
  tx.id = "ab";
  tx.nonce = 7;
  tx.from = "sender";
  tx.amount = 5;
  tx.tx_type = TransactionType::ContractCall;
  tx.data = {0x00, 0xff, 0x10};
  tx.timestamp = fixed_time(0);
  tx.gas_limit = 9;
  // 2^100 + 3 needs more than 64 bits, so it exercises the u128 path.
  tx.gas_price = (static_cast<u128>(1) << 100) + 3;
  tx.status = TransactionStatus::Replaced;
  return tx;
}

inline Block sample_block() {
  Block b;
  b.header.height = 42;
  b.header.previous_hash = std::string(64, 'a');
  b.header.timestamp = fixed_time(120'000'000);
  b.header.difficulty = 4;
  b.header.nonce = 99;
  b.header.hash_algorithm = HashAlgorithm::Argon2;
  b.header.miner = test_address().text();
  b.header.hash = std::string(64, 'c');
  b.header.state_root = std::string(64, 'd');
  b.header.validator_signatures.push_back(
      ValidatorSignature{"0xvalidator", orvochain_crypto::Signature{{1, 2, 3}, {4}, 9}, 12345});
  b.transactions.push_back(signed_transfer());
  b.transactions.push_back(bare_transaction());
  // A different amount and nonce give this transaction its own id, distinct from the first
  // transfer.
  Transaction confirmed = signed_transfer(77, 1);
  confirmed.confirmed_at_height = 41;
  confirmed.status = TransactionStatus::Confirmed;
  b.transactions.push_back(confirmed);
  // Computed after all three transactions are in; the ids are valid hex, including
  // bare_transaction's "ab", so the dereference holds.
  b.header.merkle_root = *Block::calculate_merkle_root(b.transactions);
  return b;
}

}  // namespace record_samples
