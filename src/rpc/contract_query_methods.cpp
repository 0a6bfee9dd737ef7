/*
 * Answers five contract queries. Most handlers first check their parameters, then take the chain
 * store's lock through call.lock_chain() and build a JSON object from the chain's contract test,
 * the account state and contract storage. Descriptive fields come from storage when the value is
 * present and valid UTF-8, and otherwise from fixed defaults: the type from kTokenContractType,
 * the owner from expected_owner's derived address, and the name from a label chosen by type.
 * Malformed requests get failure_value objects, except in get_contract_info, which answers null.
 */
#include "rpc/contract_query_methods.hpp"

#include <fmt/format.h>

#include <optional>
#include <string_view>

#include "core/amount.hpp"
#include "platform/log.hpp"
#include "platform/log_text.hpp"
#include "rpc/contract_storage.hpp"

namespace orvochain_fullnode_wallet::rpc {
namespace {

using orvochain_crypto::Address;
using orvo_platform::log_text_unquoted;

// Identical for every contract: the node keeps no bytecode.
constexpr std::string_view kPlaceholderCode = "0x608060405234801561001057600080fd5b50";
constexpr std::string_view kDeployedAt = "Recently";
// Contract type reported by orvo_getContractInfo for any address that is not a contract, including
// text that is not a valid address.
constexpr std::string_view kWalletType = "Wallet";

namespace storage = contract_storage;

// A stored value as text: absent when missing or when its bytes are not UTF-8
// (readers fall back to their defaults in both cases).
std::optional<std::string> stored_text(const orvochain_core::State& state, std::string_view contract,
                                       std::string_view key) {
  auto bytes = state.get_storage(contract, key);
  if (!bytes) return std::nullopt;
  return storage::utf8_text(*bytes);
}

// Changes only the bytes A to Z, so multibyte UTF-8 sequences pass through byte for byte.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A missing or non-UTF-8 contract_type entry reads as kTokenContractType, the same type
// orvo_deployContract stores, so contracts without the key are reported as tokens.
std::string contract_type_of(const orvochain_core::State& state, const std::string& contract) {
  return stored_text(state, contract, storage::kContractType).value_or(std::string(storage::kTokenContractType));
}

}  // namespace

std::string expected_owner(const Address& contract) {
  auto bytes = contract.as_bytes();
  // A normalised address always decodes to 20 bytes; anything else is a caller bug.
  if (!bytes || bytes->empty()) return contract.text();
  (*bytes)[0] = static_cast<std::uint8_t>((*bytes)[0] + kExpectedOwnerOffset);
  // The uint8_t cast wraps the sum, so a first byte of 0xff with offset 0x01 becomes 0x00; for
  // example, 0x00ab… yields 0x01ab…, with each byte printed as two lowercase hex digits.
  std::string text = "0x";
  for (auto b : *bytes) text += fmt::format("{:02x}", b);
  return text;
}

// The address text is handed to the chain's contract test unvalidated; only a non-array params or
// a non-string first item is a failure.
Json is_contract_address(const RpcCall& call) {
  if (call.param_array() == nullptr) return failure_value("Invalid params");
  const std::string* address = call.string_param(0);
  if (address == nullptr) return failure_value("Invalid address parameter");
  Json result = Json::object();
  auto chain = call.lock_chain();
  result["is_contract"] = chain->is_contract_address(*address);
  return result;
}

Json get_contract_code(const RpcCall& call) {
  if (call.param_array() == nullptr) return failure_value("Invalid parameters");
  const std::string* text = call.string_param(0);
  if (text == nullptr) return failure_value("Missing address parameter");
  // The format is checked before the lock is taken, so a malformed address fails without touching
  // the chain store.
  auto address = Address::from_hex(*text);
  if (!address) return failure_value("Invalid address format");

  Json result = Json::object();
  auto chain = call.lock_chain();
  // A valid address that is not a contract is not a failure: it answers with empty code "0x" and
  // is_contract false, and carries no owner or type.
  if (!chain->is_contract_address(*text)) {
    result["code"] = "0x";
    result["is_contract"] = false;
    return result;
  }
  const auto& state = chain->state();
  result["code"] = kPlaceholderCode;
  result["deployed_at"] = kDeployedAt;
  result["is_contract"] = true;
  // Storage is keyed by the normalised text, not the text as sent; a stored owner that is not
  // UTF-8 also falls back to the derived owner.
  result["owner"] = stored_text(state, address->text(), storage::kOwner).value_or(expected_owner(*address));
  result["type"] = contract_type_of(state, address->text());
  return result;
}

Json get_contract_info(const RpcCall& call) {
  const std::string* text = call.string_param(0);
  // Unlike the other queries, a missing or non-string address answers JSON null rather than a
  // failure object.
  if (text == nullptr) return nullptr;

  auto chain = call.lock_chain();
  const bool is_contract = chain->is_contract_address(*text);
  const auto& state = chain->state();
  const auto address = Address::from_hex(*text);

  orvochain_core::u128 balance = 0;
  std::uint64_t transaction_count = 0;
  // An unparsable address is not refused: balance and transaction_count stay 0, and the answer
  // still echoes the text as sent.
  if (address) {
    balance = state.get_balance(address->text());
    orvo_log::println("🔍 get_balance({}): returning balance={}", log_text_unquoted(*text),
                      orvochain_core::to_decimal(balance));
    // transaction_count is the account nonce; an address with no account reports 0.
    if (auto account = state.get_account(address->text())) transaction_count = account->nonce;
  } else {
    orvo_log::println("🔍 get_balance({}): invalid address format, returning 0", log_text_unquoted(*text));
  }
  // is_contract implies a valid address: the test normalises the same way.
  const std::string contract_type =
      is_contract && address ? contract_type_of(state, address->text()) : std::string(kWalletType);
  orvo_log::println("🔍 orvo_getContractInfo for {}: is_contract={}, balance={}, tx_count={}, type={}",
                    log_text_unquoted(*text), is_contract, orvochain_core::to_decimal(balance), transaction_count,
                    log_text_unquoted(contract_type));

  Json result = Json::object();
  result["address"] = *text;
  result["balance"] = orvochain_core::to_decimal(balance);
  result["contract_type"] = contract_type;
  result["deployed_at"] = is_contract ? Json(kDeployedAt) : Json(nullptr);
  result["is_contract"] = is_contract;
  result["transaction_count"] = transaction_count;
  return result;
}

Json get_deployed_contracts(const RpcCall& call) {
  Json contracts = Json::array();
  auto chain = call.lock_chain();
  const auto& state = chain->state();
  for (const Address& contract : state.get_all_contracts()) {
    const std::string type = contract_type_of(state, contract.text());
    std::string name;
    // A name key that is present but not valid UTF-8 yields "Custom Contract" whatever the type;
    // only a missing key uses the type-based label, so a collection with an unreadable name is
    // labelled custom.
    if (state.get_storage(contract.text(), storage::kName)) {
      name = stored_text(state, contract.text(), storage::kName).value_or("Custom Contract");
    } else {
      name = type == storage::kCollectionContractType ? "NFT Collection" : "Custom Contract";
    }
    Json entry = Json::object();
    entry["address"] = contract.text();
    entry["deployed_at"] = kDeployedAt;
    entry["name"] = std::move(name);
    entry["type"] = type;
    contracts.push_back(std::move(entry));
  }
  Json result = Json::object();
  result["contracts"] = std::move(contracts);
  return result;
}

Json verify_contract_ownership(const RpcCall& call) {
  if (call.param_array() == nullptr) return failure_value("Invalid parameters");
  const std::string* contract_text = call.string_param(0);
  const std::string* claimant = call.string_param(1);
  if (contract_text == nullptr || claimant == nullptr) return failure_value("Missing required parameters");

  Json result = Json::object();
  auto chain = call.lock_chain();
  if (!chain->is_contract_address(*contract_text)) return failure_value("Address is not a contract");
  // is_contract_address succeeded, so the text normalises.
  const auto contract = Address::from_hex(*contract_text);
  if (!contract) return failure_value("Address is not a contract");
  // The claim is checked against the derived owner; the stored owner key, which
  // orvo_deployNFTCollection writes and get_contract_code reports, is not read here.
  const std::string expected = expected_owner(*contract);
  // The expected owner is ASCII ("0x" and hex digits), and no non-ASCII character
  // lower-cases to one of those, so ASCII lower-casing decides the comparison
  // exactly as full Unicode lower-casing would.
  result["claimant_address"] = *claimant;
  result["contract_address"] = *contract_text;
  result["expected_owner"] = expected;
  // Only the claimant is lower-cased, so "0X01AB…" matches the expected "0x01ab…", while any
  // padding or a missing prefix does not.
  result["is_owner"] = ascii_lower(*claimant) == expected;
  return result;
}

// Four of the five are registered as MethodKind::quick; orvo_getDeployedContracts, which walks
// every contract, takes the table's default kind.
void register_contract_query_methods(MethodTable& table) {
  table.add("orvo_isContractAddress", is_contract_address, MethodKind::quick);
  table.add("orvo_getContractCode", get_contract_code, MethodKind::quick);
  table.add("orvo_getContractInfo", get_contract_info, MethodKind::quick);
  table.add("orvo_getDeployedContracts", get_deployed_contracts);
  table.add("orvo_verifyContractOwnership", verify_contract_ownership, MethodKind::quick);
}

}  // namespace orvochain_fullnode_wallet::rpc
