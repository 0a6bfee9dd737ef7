/*
 * Creates contract accounts for orvo_deployContract and orvo_deployNFTCollection. Each handler
 * first checks write_refusal, then validates its parameters before taking the chain lock. With the
 * chain store locked, it derives the new address from the sender's current nonce, refuses an
 * address that already has an account, and writes the account, its storage and the sender's nonce
 * increment in one apply_state_change. The nonce increment makes the next deployment by the same
 * sender hash to a different address. A failed persist is answered as a failure before any success
 * is logged or returned.
 */
#include "rpc/deploy_methods.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/amount.hpp"
#include "core/time.hpp"
#include "crypto/address.hpp"
#include "crypto/hash.hpp"
#include "crypto/hex.hpp"
#include "platform/log.hpp"
#include "platform/log_text.hpp"
#include "rpc/contract_storage.hpp"
#include "rpc/unsigned_param.hpp"
#include "core/unicode_text.hpp"
#include "rpc/write_access.hpp"

namespace orvochain_fullnode_wallet::rpc {
namespace {

namespace storage = contract_storage;
using orvochain_core::Account;
using orvochain_core::Blockchain;
using orvochain_core::ChainResult;
using orvo_platform::log_text_unquoted;
using orvochain_core::State;
using orvochain_crypto::Address;
using orvochain_crypto::Digest32;
using orvochain_crypto::to_hex;

// Informational only: deployments create no transaction.
constexpr std::string_view kContractTransactionHash =
    "0x0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20";

void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
void append(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

std::string hex_of(const Digest32& digest) { return to_hex(digest); }

// The 20 address bytes of a normalised address ("0x" and 40 hex digits).
std::vector<std::uint8_t> address_bytes(const Address& address) {
  // An address that does not decode yields no bytes rather than a failure; callers pass only
  // addresses returned by Address::from_hex.
  auto bytes = address.as_bytes();
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

std::uint64_t nonce_of(const State& state, const Address& address) {
  // A sender with no account counts as nonce 0.
  auto account = state.get_account(address.text());
  return account ? account->nonce : 0;
}

// The nonce starts at 0 and storage_root is empty; code_hash is the hex digest the caller
// computed, either from the bytecode or from the collection description.
Account contract_account(orvochain_core::u128 balance, std::string code_hash) {
  Account account;
  account.balance = balance;
  account.nonce = 0;
  account.code_hash = std::move(code_hash);
  account.storage_root = std::string();
  return account;
}

Json persist_failure(const orvochain_core::ChainError& error) {
  return failure_value("Failed to persist state: " + error.message());
}

// Whole seconds, so two calls within the same second give the same text.
std::string unix_seconds_text() { return std::to_string(orvochain_core::UtcTime::now().unix_seconds()); }

}  // namespace

Json deploy_contract(const RpcCall& call) {
  orvo_log::println("🚀 Received orvo_deployContract request");
  // The write check comes before parameter parsing, so a refused caller learns nothing about its
  // parameters.
  if (auto refusal = write_refusal(call.context)) return failure_value(*refusal);
  if (call.param_array() == nullptr) return failure_value("Invalid parameters");
  orvo_log::println("📦 Params: {}", log_text_unquoted(orvochain_core::dump_compact(*call.params)));

  const std::string* from = call.string_param(0);
  const std::string* bytecode = call.string_param(1);
  // value and gas must both pass unsigned_param; either failing gives the same missing-parameters
  // answer as a missing string.
  const auto value = unsigned_param(call.param(2));
  const auto gas = unsigned_param(call.param(3));
  if (from == nullptr || bytecode == nullptr || !value || !gas) return failure_value("Missing required parameters");

  orvo_log::println("🔍 Validating contract deployment: from={}, bytecode_len={}, value={}, gas={}",
                    log_text_unquoted(*from), bytecode->size(), *value, *gas);
  std::string_view code_text = *bytecode;
  while (code_text.starts_with("0x")) code_text.remove_prefix(2);
  // Every leading "0x" is removed, so "0x0x6080" is read as "6080" and "0x" alone counts as empty.
  if (code_text.empty()) {
    orvo_log::println("❌ Bytecode is empty");
    return failure_value("Bytecode cannot be empty");
  }
  const bool all_hex = code_text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
  if (!all_hex) {
    orvo_log::println("❌ Bytecode contains invalid hex characters: {}", log_text_unquoted(code_text));
    return failure_value("Invalid bytecode format: contains non-hex characters (" + std::string(code_text) + ")");
  }
  // A single hex digit gets its own message here; longer text of odd length is left to from_hex.
  if (code_text.size() == 1) {
    orvo_log::println("❌ Bytecode too short: {} chars", code_text.size());
    return failure_value("Bytecode must be at least 1 byte (2 hex characters)");
  }
  auto from_address = Address::from_hex(*from);
  if (!from_address) {
    orvo_log::println("❌ Invalid from address: {}", log_text_unquoted(*from));
    return failure_value("Invalid from address");
  }
  auto code = orvochain_crypto::from_hex(code_text);
  if (!code) {
    orvo_log::println("❌ Failed to decode bytecode as hex");
    return failure_value("Invalid bytecode format: not valid hexadecimal");
  }
  orvo_log::println("✅ Bytecode decoded successfully: {} bytes", code->size());

  // The code hash is keccak256 of the decoded bytes, not of the hex text, so "AB" and "ab" deploy
  // identical code.
  const Digest32 code_digest = orvochain_crypto::MultiHash::keccak256(*code);

  auto chain = call.lock_chain();
  const std::uint64_t nonce = nonce_of(chain->state(), *from_address);
  // Address preimage: 20 sender bytes, the 8-byte little-endian nonce and the 32-byte code digest,
  // 60 bytes in all; the address is the digest's last 20 bytes (skipping 12 of 32) as 40 hex
  // digits.
  std::vector<std::uint8_t> buffer = address_bytes(*from_address);
  append(buffer, storage::encode_u64(nonce));
  append(buffer, code_digest);
  const Digest32 address_digest = orvochain_crypto::MultiHash::keccak256(buffer);
  const std::string contract_address = "0x" + to_hex(std::span(address_digest).subspan(12));

  // Replacing an existing account would wipe a contract (or a balance) another
  // deployment made; this happens when the sender has no account and the same
  // bytecode is deployed twice.
  if (chain->state().get_account(contract_address)) {
    orvo_log::println("❌ Contract address already in use: {}", contract_address);
    return failure_value("Contract address already in use: " + contract_address);
  }

  const std::string code_hash = hex_of(code_digest);
  auto applied = chain->apply_state_change([&](State& state) -> ChainResult<void> {
    // The contract starts with the requested value as its balance, kTokenContractType as its type,
    // and a token supply of sixteen zero bytes.
    state.set_account(contract_address, contract_account(*value, code_hash));
    state.set_storage(contract_address, storage::kContractType, storage::text_bytes(storage::kTokenContractType));
    state.set_storage(contract_address, storage::kTokenSupply, storage::encode_u128(0));
    // A sender without an account keeps nonce 0; that is not a failure of the deployment.
    static_cast<void>(state.increment_nonce(from_address->text()));
    return {};
  });
  if (!applied) return persist_failure(applied.error());
  orvo_log::println("📝 Contract deployed: address={}, balance={}, code_hash={}", contract_address, *value, code_hash);

  Json result = Json::object();
  // block_number is the chain's block count at the time of the call.
  result["block_number"] = chain->block_count();
  result["contract_address"] = contract_address;
  // gas_used is half the gas sent, rounded down: gas 21001 reports 10500.
  result["gas_used"] = *gas / 2;
  result["transaction_hash"] = std::string(kContractTransactionHash);
  return result;
}

Json deploy_nft_collection(const RpcCall& call) {
  orvo_log::println("🎨 Received orvo_deployNFTCollection request");
  if (auto refusal = write_refusal(call.context)) return failure_value(*refusal);
  if (call.param_array() == nullptr) return failure_value("Invalid parameters");
  orvo_log::println("📦 Params: {}", log_text_unquoted(orvochain_core::dump_compact(*call.params)));

  const std::string* from = call.string_param(0);
  const std::string* name = call.string_param(1);
  const std::string* symbol = call.string_param(2);
  const auto max_supply = unsigned_param(call.param(3));
  if (from == nullptr || name == nullptr || symbol == nullptr || !max_supply) {
    return failure_value("Missing required parameters (from, name, symbol, max_supply)");
  }
  if (orvochain_core::is_blank(*name)) return failure_value("Collection name cannot be empty");
  if (orvochain_core::is_blank(*symbol)) return failure_value("Collection symbol cannot be empty");
  // Zero is the only max_supply value refused here.
  if (*max_supply == 0) return failure_value("Max supply must be greater than 0");
  auto from_address = Address::from_hex(*from);
  if (!from_address) return failure_value("Invalid from address format");

  auto chain = call.lock_chain();
  const std::uint64_t nonce = nonce_of(chain->state(), *from_address);
  // Address preimage: 20 sender bytes, the 8-byte little-endian nonce, the raw name and symbol
  // bytes and the decimal Unix seconds, hashed with sha256; the address is the first 20 digest
  // bytes. No separators are added, so name "ab" with symbol "c" hashes the same as name "a" with
  // symbol "bc".
  std::vector<std::uint8_t> buffer = address_bytes(*from_address);
  append(buffer, storage::encode_u64(nonce));
  append(buffer, *name);
  append(buffer, *symbol);
  append(buffer, unix_seconds_text());
  const Digest32 address_digest = orvochain_crypto::MultiHash::sha256(buffer);
  const std::string collection_address = "0x" + to_hex(std::span(address_digest).first(20));

  // Same sender, nonce, name and symbol within one second give the same address.
  if (chain->state().get_account(collection_address)) {
    orvo_log::println("❌ Collection address already in use: {}", collection_address);
    return failure_value("Collection address already in use: " + collection_address);
  }
  orvo_log::println("🎨 NFT Collection Contract: {}", collection_address);
  orvo_log::println("📝 Name: {}, Symbol: {}, Max Supply: {}", log_text_unquoted(*name), log_text_unquoted(*symbol),
                    *max_supply);

  // The reported transaction hash is sha256 over the sender text as sent, the new address, the
  // name, the symbol, the 8-byte max supply and the time read again.
  std::vector<std::uint8_t> tx_input;
  append(tx_input, *from);
  append(tx_input, collection_address);
  append(tx_input, *name);
  append(tx_input, *symbol);
  append(tx_input, storage::encode_u64(*max_supply));
  append(tx_input, unix_seconds_text());
  const std::string transaction_hash = "0x" + hex_of(orvochain_crypto::MultiHash::sha256(tx_input));
  // The collection's code_hash is keccak256 of a descriptive string; for example, name Art, symbol
  // ART and supply 100 give "ORV721:Art:ART:100".
  const std::string code_hash = hex_of(orvochain_crypto::MultiHash::keccak256(
      "ORV721:" + *name + ":" + *symbol + ":" + std::to_string(*max_supply)));

  auto applied = chain->apply_state_change([&](State& state) -> ChainResult<void> {
    // Collections start with balance 0 whatever the sender holds; the owner is stored as the
    // sender text exactly as sent, and total_supply as 8 zero bytes.
    state.set_account(collection_address, contract_account(0, code_hash));
    state.set_storage(collection_address, storage::kContractType,
                      storage::text_bytes(storage::kCollectionContractType));
    state.set_storage(collection_address, storage::kName, storage::text_bytes(*name));
    state.set_storage(collection_address, storage::kSymbol, storage::text_bytes(*symbol));
    state.set_storage(collection_address, storage::kMaxSupply, storage::encode_u64(*max_supply));
    state.set_storage(collection_address, storage::kOwner, storage::text_bytes(*from));
    state.set_storage(collection_address, storage::kTotalSupply, storage::encode_u64(0));
    static_cast<void>(state.increment_nonce(from_address->text()));
    return {};
  });
  if (!applied) return persist_failure(applied.error());
  // Announced only once the collection is on disk, so a refused write never reads as a success.
  orvo_log::println("✅ NFT Collection contract deployed successfully!");
  orvo_log::println("📝 Contract: {}, TxHash: {}", collection_address, transaction_hash);

  Json result = Json::object();
  result["block_number"] = chain->block_count();
  result["contract_address"] = collection_address;
  // The result echoes the inputs; unlike orvo_deployContract, it includes success true and the
  // transaction hash computed above.
  result["max_supply"] = *max_supply;
  result["name"] = *name;
  result["success"] = true;
  result["symbol"] = *symbol;
  result["transaction_hash"] = transaction_hash;
  return result;
}

void register_deploy_methods(MethodTable& table) {
  table.add("orvo_deployContract", deploy_contract);
  table.add("orvo_deployNFTCollection", deploy_nft_collection);
}

}  // namespace orvochain_fullnode_wallet::rpc
