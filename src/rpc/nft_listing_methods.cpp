/*
 * Answers the two NFT listing calls by scanning every contract in the chain state under one lock
 * and keeping only those whose stored contract type is the collection type. Small readers turn raw
 * storage values into text or an exact u64, and return empty on a missing or undecodable value so
 * callers can substitute defaults. get_all_collections turns each collection into a summary
 * object. get_user_nfts reads the owner's id list in each collection, then each token record, and
 * builds one entry per readable record. Both are registered with the table's default kind, so they
 * run on a worker thread.
 */
#include "rpc/nft_listing_methods.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/time.hpp"
#include "platform/log.hpp"
#include "platform/log_text.hpp"
#include "rpc/contract_storage.hpp"

namespace orvochain_fullnode_wallet::rpc {
namespace {

namespace storage = contract_storage;
using orvo_platform::log_text_unquoted;
using orvochain_core::State;

constexpr std::uint64_t kDefaultMaxSupply = 10000;

// Empty both when the key is absent and when utf8_text rejects the bytes; callers treat the two
// cases alike.
std::optional<std::string> stored_text(const State& state, std::string_view contract, std::string_view key) {
  auto stored = state.get_storage(contract, key);
  if (!stored) return std::nullopt;
  return storage::utf8_text(*stored);
}

// decode_u64_exact decides which encoding is accepted; anything it rejects reads as absent.
std::optional<std::uint64_t> stored_u64(const State& state, std::string_view contract, std::string_view key) {
  auto stored = state.get_storage(contract, key);
  if (!stored) return std::nullopt;
  return storage::decode_u64_exact(*stored);
}

// Compares the raw stored bytes with the collection type text byte for byte; a contract without
// the type key is not a collection.
bool is_collection(const State& state, std::string_view contract) {
  auto stored = state.get_storage(contract, storage::kContractType);
  return stored && std::string_view(reinterpret_cast<const char*>(stored->data()), stored->size()) ==
                       storage::kCollectionContractType;
}

// A missing or undecodable field falls back to a fixed default, so a damaged collection still
// lists. For example, no stored max supply gives 10000 and no stored total supply gives 0.
Json collection_summary(const State& state, const std::string& contract) {
  Json summary = Json::object();
  summary["address"] = contract;
  summary["description"] = "";
  summary["max_supply"] = stored_u64(state, contract, storage::kMaxSupply).value_or(kDefaultMaxSupply);
  summary["name"] = stored_text(state, contract, storage::kName).value_or("Unknown");
  summary["owner"] = stored_text(state, contract, storage::kOwner).value_or("Unknown");
  summary["storage_type"] = "OrvoNative";
  summary["symbol"] = stored_text(state, contract, storage::kSymbol).value_or("NFT");
  summary["total_supply"] = stored_u64(state, contract, storage::kTotalSupply).value_or(0);
  return summary;
}

// The record's "token_uri" when it is a JSON object holding a text there; empty
// when the record is not JSON at all (such ids are skipped).
std::optional<std::string> token_uri_of(const std::vector<std::uint8_t>& record) {
  const std::string_view text(reinterpret_cast<const char*>(record.data()), record.size());
  auto parsed = orvochain_core::parse_json(text);
  if (!parsed) return std::nullopt;
  if (parsed->is_object()) {
    auto it = parsed->find("token_uri");
    if (it != parsed->end() && it->is_string()) return it->get<std::string>();
  }
  // A JSON value that is not an object, or an object without a text token_uri, is still listed,
  // with an empty URI.
  return std::string();
}

Json owned_token_entry(const std::string& contract, const std::string& collection_name, const std::string& owner,
                       std::uint64_t token_id, std::string token_uri) {
  Json token = Json::object();
  token["approved"] = nullptr;
  token["collection_address"] = contract;
  token["metadata"] = nullptr;
  token["minted_at"] = orvochain_core::UtcTime::now().unix_seconds();
  token["owner"] = owner;
  token["token_id"] = token_id;
  token["token_uri"] = std::move(token_uri);

  Json entry = Json::object();
  entry["collection_name"] = collection_name;
  entry["image_data"] = nullptr;
  entry["owner"] = owner;
  entry["token"] = std::move(token);
  return entry;
}

}  // namespace

Json get_all_collections(const RpcCall& call) {
  orvo_log::println("📚 Received orvo_getAllCollections request");
  Json list = Json::array();
  // The guard lives until the return, so the whole scan sees one consistent state.
  auto chain = call.lock_chain();
  const State& state = chain->state();
  for (const auto& address : state.get_all_contracts()) {
    if (!is_collection(state, address.text())) continue;
    list.push_back(collection_summary(state, address.text()));
  }
  orvo_log::println("✅ Found {} NFT collections", list.size());
  return list;
}

Json get_user_nfts(const RpcCall& call) {
  orvo_log::println("📋 Received orvo_getUserNFTs request");
  if (call.param_array() == nullptr) return failure_value("Invalid parameters");
  const std::string* owner_param = call.string_param(0);
  if (owner_param == nullptr) return failure_value("Missing user address");
  // Not normalised: it must match the text the tokens were filed under.
  const std::string& owner = *owner_param;

  Json list = Json::array();
  auto chain = call.lock_chain();
  const State& state = chain->state();
  for (const auto& address : state.get_all_contracts()) {
    const std::string& contract = address.text();
    if (!is_collection(state, contract)) continue;
    const std::string collection_name = stored_text(state, contract, storage::kName).value_or("Unknown");
    auto stored_list = state.get_storage(contract, storage::owner_tokens_key(owner));
    if (!stored_list) continue;
    // An id list that does not decode skips the whole collection rather than failing the call.
    auto ids = storage::decode_owner_list(*stored_list);
    if (!ids) continue;
    orvo_log::println("✅ Found {} tokens for user {} in collection {}", ids->size(), log_text_unquoted(owner),
                      log_text_unquoted(collection_name));
    // An id whose record is missing or does not parse is dropped, so the entries for a collection
    // can number fewer than its list's ids.
    for (std::uint64_t id : *ids) {
      auto record = state.get_storage(contract, storage::nft_key(id));
      if (!record) continue;
      auto token_uri = token_uri_of(*record);
      if (!token_uri) continue;
      list.push_back(owned_token_entry(contract, collection_name, owner, id, std::move(*token_uri)));
    }
  }
  orvo_log::println("✅ Found {} NFTs for user {}", list.size(), log_text_unquoted(owner));
  return list;
}

void register_nft_listing_methods(MethodTable& table) {
  table.add("orvo_getAllCollections", get_all_collections);
  table.add("orvo_getUserNFTs", get_user_nfts);
}

}  // namespace orvochain_fullnode_wallet::rpc
