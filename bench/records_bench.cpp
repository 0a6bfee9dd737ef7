// Ledger records: header hash variants, transaction id, signing and signer
// recovery, and the compact encoding of a 1,000-transfer block, each beside
// its floor (one SHA-256 of the same bytes, a bare key recovery).
#include <benchmark/benchmark.h>

#include "core/block.hpp"
#include "core/encoding.hpp"
#include "core/json_form.hpp"
#include "core/transaction.hpp"
#include "crypto/address.hpp"
#include "crypto/hash.hpp"
#include "crypto/signature.hpp"

namespace {

using namespace orvochain_core;
using orvochain_crypto::Address;
using orvochain_crypto::KeyPair;
using orvochain_crypto::MultiHash;

// Generates one key pair on first call and keeps it for the whole run, so every signed transfer
// and block below has the same sender and miner.
const KeyPair& key() {
  static const KeyPair kp = *KeyPair::generate();
  return kp;
}

// Each call signs a fresh transfer from the shared key to one fixed address, with amount 1,000 +
// nonce; for nonce 1 that is an amount of 1,001 at nonce 1.
Transaction signed_transfer(std::uint64_t nonce) {
  static const Address to = *Address::from_hex("0x00112233445566778899aabbccddeeff00112233");
  Transaction tx = Transaction::new_transfer(Address::from_public_key(key().public_key), to, 1'000 + nonce, nonce);
  (void)tx.sign(key());
  return tx;
}

// Signs all n transfers before the merkle root and header hash are computed from them, so building
// a large block costs n signings outside any timed loop.
Block block_with_transfers(std::size_t n) {
  Block b;
  b.header.height = 1;
  b.header.previous_hash = std::string(kZeroHash);
  b.header.timestamp = UtcTime::now();
  b.header.miner = Address::from_public_key(key().public_key).text();
  for (std::size_t i = 0; i < n; ++i) b.transactions.push_back(signed_transfer(i));
  b.header.merkle_root = *Block::calculate_merkle_root(b.transactions);
  b.header.hash = *Block::calculate_header_hash(b.header);
  b.header.state_root = std::string(kZeroHash);
  return b;
}

// The argument is cast to a HashAlgorithm, so each registration below measures one variant of the
// same header, labelled with that variant's name.
void BM_HeaderHash(benchmark::State& state) {
  BlockHeader h = block_with_transfers(1).header;
  h.hash_algorithm = static_cast<HashAlgorithm>(state.range(0));
  for (auto _ : state) {
    // Bumping the nonce gives every iteration a different header to hash, as mining does.
    ++h.nonce;
    benchmark::DoNotOptimize(Block::calculate_header_hash(h));
  }
  state.SetLabel(std::string(orvochain_crypto::to_string(h.hash_algorithm)));
}
BENCHMARK(BM_HeaderHash)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);
// Variant 1 is registered on its own, with three fixed iterations reported in milliseconds.
BENCHMARK(BM_HeaderHash)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_TransactionId(benchmark::State& state) {
  const Transaction tx = signed_transfer(1);
  for (auto _ : state) benchmark::DoNotOptimize(tx.calculate_hash());
}
BENCHMARK(BM_TransactionId);

// Floor for the transaction id: one SHA-256 over the same input bytes the id is computed from.
void BM_Sha256OfTransactionIdInput(benchmark::State& state) {
  const auto bytes = transaction_id_input(signed_transfer(1));
  for (auto _ : state) benchmark::DoNotOptimize(MultiHash::sha256(bytes));
}
BENCHMARK(BM_Sha256OfTransactionIdInput);

void BM_SignTransfer(benchmark::State& state) {
  Transaction tx = signed_transfer(1);
  // Signs the same transaction again on every iteration; only the signing is timed.
  for (auto _ : state) benchmark::DoNotOptimize(tx.sign(key()));
}
BENCHMARK(BM_SignTransfer)->Unit(benchmark::kMicrosecond);

void BM_VerifyTransferSigner(benchmark::State& state) {
  const Transaction tx = signed_transfer(1);
  for (auto _ : state) benchmark::DoNotOptimize(verify_transaction_signature(tx));
}
BENCHMARK(BM_VerifyTransferSigner)->Unit(benchmark::kMicrosecond);

// Floor for signer recovery: r and s are joined into one buffer and the key is recovered with id
// 0, without the transaction checks around it.
void BM_BareKeyRecovery(benchmark::State& state) {
  const Transaction tx = signed_transfer(1);
  const auto digest = tx.signing_digest();
  std::vector<std::uint8_t> compact(tx.signature->r);
  compact.insert(compact.end(), tx.signature->s.begin(), tx.signature->s.end());
  for (auto _ : state) benchmark::DoNotOptimize(orvochain_crypto::recover_public_key(digest, compact, 0));
}
BENCHMARK(BM_BareKeyRecovery)->Unit(benchmark::kMicrosecond);

// Built once on first use and shared by the encode, decode, SHA-256 and JSON benchmarks, so all of
// them work on the same 1,000 transfers.
const Block& big_block() {
  static const Block b = block_with_transfers(1'000);
  return b;
}

void BM_EncodeBlock1000(benchmark::State& state) {
  const Block& b = big_block();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = encode_block(b);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  // Bytes per second come from the last encoded size times the iteration count.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_EncodeBlock1000)->Unit(benchmark::kMicrosecond);

void BM_DecodeBlock1000(benchmark::State& state) {
  // Encoded once before the loop, so only decoding is timed.
  const auto bytes = encode_block(big_block());
  for (auto _ : state) benchmark::DoNotOptimize(decode_block(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeBlock1000)->Unit(benchmark::kMicrosecond);

void BM_Sha256SameBytes(benchmark::State& state) {
  // The same encoded bytes as the decode benchmark, hashed once per iteration as its floor.
  const auto bytes = encode_block(big_block());
  for (auto _ : state) benchmark::DoNotOptimize(MultiHash::sha256(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Sha256SameBytes)->Unit(benchmark::kMicrosecond);

void BM_JsonRoundTripBlock1000(benchmark::State& state) {
  const Block& b = big_block();
  for (auto _ : state) {
    auto j = write_block_json(b);
    // Both writing the JSON form and reading it back are inside the timed loop.
    benchmark::DoNotOptimize(read_block_json(*j));
  }
}
BENCHMARK(BM_JsonRoundTripBlock1000)->Unit(benchmark::kMillisecond);

}  // namespace
