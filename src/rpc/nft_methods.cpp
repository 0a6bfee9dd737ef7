/*
 * Implements the three NFT write methods on a collection's contract storage, where each token id
 * has a JSON record and each owner text has a list of ids. Each handler refuses callers that
 * write_refusal rejects and checks its params and address formats before lock_chain. Under the
 * lock it checks the stored record and supply, then makes all its writes inside one
 * apply_state_change callback. The callback reads owner lists from the state it is changing, so it
 * sees its own earlier writes. All three are registered with the default blocking kind, so they
 * never run on an event-loop thread.
 */
#include "rpc/nft_methods.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "crypto/address.hpp"
#include "platform/log.hpp"
#include "platform/log_text.hpp"
#include "rpc/contract_storage.hpp"
#include "rpc/unsigned_param.hpp"
#include "rpc/write_access.hpp"

namespace orvochain_fullnode_wallet::rpc {
namespace {

namespace storage = contract_storage;
using orvochain_core::ChainResult;
using orvo_platform::log_text_unquoted;
using orvochain_core::State;
using orvochain_crypto::Address;

// Missing or malformed lists read as empty; the caller's write then replaces a malformed one.
std::vector<std::uint64_t> read_owner_list(const State& state, std::string_view collection, std::string_view owner) {
  auto stored = state.get_storage(collection, storage::owner_tokens_key(owner));
  if (!stored) return {};
  return storage::decode_owner_list(*stored).value_or(std::vector<std::uint64_t>{});
}

void write_owner_list(State& state, std::string_view collection, std::string_view owner,
                      const std::vector<std::uint64_t>& ids) {
  state.set_storage(collection, storage::owner_tokens_key(owner), storage::encode_owner_list(ids));
}

// Erases every copy of the id, so a list holding it twice comes out without it; an absent id
// leaves the list unchanged.
void remove_id(std::vector<std::uint64_t>& ids, std::uint64_t id) { std::erase(ids, id); }

// The stored token record as a JSON document; empty when missing, burned (zero bytes) or not JSON.
std::optional<Json> read_token_record(const State& state, std::string_view collection, std::uint64_t token_id) {
  auto stored = state.get_storage(collection, storage::nft_key(token_id));
  if (!stored || stored->empty()) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(stored->data()), stored->size());
  auto parsed = orvochain_core::parse_json(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Compares byte for byte with the given text; a record that is not an object, or whose owner is
// not a string, is owned by nobody.
bool owned_by(const Json& record, std::string_view owner) {
  if (!record.is_object()) return false;
  auto it = record.find("owner");
  return it != record.end() && it->is_string() && it->get_ref<const std::string&>() == owner;
}

// Wraps the store's error text, so a failed persist is answered as a method failure value rather
// than a JSON-RPC error.
Json persist_failure(const orvochain_core::ChainError& error) {
  return failure_value("Failed to persist state: " + error.message());
}

}  // namespace

Json mint_nft(const RpcCall& call) {
  orvo_log::println("🎨 Received orvo_mintNFT request");
  // Checked before params, so a refused caller gets the refusal whatever it sent.
  if (auto refusal = write_refusal(call.context)) return failure_value(*refusal);
  if (call.param_array() == nullptr) return failure_value("Invalid parameters");
  const std::string* collection = call.string_param(0);
  const auto token_id = unsigned_param(call.param(1));
  const std::string* token_uri = call.string_param(2);
  const std::string* owner = call.string_param(3);
  // All four must be present and of the right type; unsigned_param decides which JSON values count
  // as a token id.
  if (collection == nullptr || !token_id || token_uri == nullptr || owner == nullptr) {
    return failure_value("Missing required parameters (collection, token_id, token_uri, owner)");
  }
  auto collection_address = Address::from_hex(*collection);
  // from_hex only checks the format. The collection is then keyed by its parsed address text,
  // while the owner text is stored exactly as sent.
  if (!collection_address || !Address::from_hex(*owner)) return failure_value("Invalid address format");
  const std::string& contract = collection_address->text();

  auto chain = call.lock_chain();
  // Uses the collection text as sent; transfer and burn skip this check and fail on a missing
  // record instead.
  if (!chain->is_contract_address(*collection)) return failure_value("Collection contract not found");
  const State& state = chain->state();
  const std::string key = storage::nft_key(*token_id);
  // Replacing a live record would leave the id in its holder's list and count it twice.
  if (storage::token_record_present(state.get_storage(contract, key))) return failure_value("Token already exists");

  // A missing or undecodable total supply reads as 0.
  std::uint64_t current = 0;
  if (auto stored = state.get_storage(contract, storage::kTotalSupply)) {
    current = storage::decode_u64_exact(*stored).value_or(0);
  }
  if (auto stored = state.get_storage(contract, storage::kMaxSupply)) {
    // A stored max that does not decode reads as 0, so every mint is refused. With no max stored,
    // only the overflow check below bounds the supply. Example: total 5 with max 5 is refused;
    // total 4 mints and answers 5.
    const std::uint64_t max = storage::decode_u64_exact(*stored).value_or(0);
    if (current >= max) return failure_value("Max supply reached");
  }
  // Checked before the change, so the increment cannot wrap to 0.
  if (current == std::numeric_limits<std::uint64_t>::max()) return failure_value("Total supply overflow");
  const std::uint64_t new_supply = current + 1;

  // The record, the owner list and the supply go into one state change; the supply written is the
  // value computed above.
  auto applied = chain->apply_state_change([&](State& s) -> ChainResult<void> {
    s.set_storage(contract, key, storage::encode_minted_token(*owner, *token_id, *token_uri));
    auto ids = read_owner_list(s, contract, *owner);
    ids.push_back(*token_id);
    write_owner_list(s, contract, *owner, ids);
    s.set_storage(contract, storage::kTotalSupply, storage::encode_u64(new_supply));
    return {};
  });
  if (!applied) return persist_failure(applied.error());
  orvo_log::println("✅ NFT minted: token_id={}, collection={}, owner={}", *token_id, log_text_unquoted(*collection),
                    log_text_unquoted(*owner));

  // The total_supply in the answer is the value just written.
  Json result = Json::object();
  result["collection"] = *collection;
  result["owner"] = *owner;
  result["success"] = true;
  result["token_id"] = *token_id;
  result["total_supply"] = new_supply;
  return result;
}

Json transfer_nft(const RpcCall& call) {
  orvo_log::println("📤 Received orvo_transferNFT request");
  if (auto refusal = write_refusal(call.context)) return failure_value(*refusal);
  if (call.param_array() == nullptr) return failure_value("Invalid parameters");
  const std::string* collection = call.string_param(0);
  const std::string* from = call.string_param(1);
  const std::string* to = call.string_param(2);
  const auto token_id = unsigned_param(call.param(3));
  if (collection == nullptr || from == nullptr || to == nullptr || !token_id) {
    return failure_value("Missing required parameters (collection, from, to, token_id)");
  }
  auto collection_address = Address::from_hex(*collection);
  if (!collection_address || !Address::from_hex(*from) || !Address::from_hex(*to)) {
    return failure_value("Invalid address format");
  }
  const std::string& contract = collection_address->text();

  auto chain = call.lock_chain();
  // A missing, burned or non-JSON record all answer "NFT not found", so a burned id cannot be
  // transferred.
  auto record = read_token_record(chain->state(), contract, *token_id);
  if (!record) return failure_value("NFT not found");
  if (!owned_by(*record, *from)) return failure_value("Not the token owner");
  (*record)["owner"] = *to;

  // The old holder's list loses the id before the new holder's list gains it. When from equals to,
  // the id is removed and then appended, so it ends up once, at the end of the list.
  auto applied = chain->apply_state_change([&](State& s) -> ChainResult<void> {
    // The record is rewritten whole from the parsed document, so any other fields it held are
    // carried over.
    s.set_storage(contract, storage::nft_key(*token_id), storage::text_bytes(orvochain_core::dump_compact(*record)));
    auto from_ids = read_owner_list(s, contract, *from);
    remove_id(from_ids, *token_id);
    write_owner_list(s, contract, *from, from_ids);
    auto to_ids = read_owner_list(s, contract, *to);
    to_ids.push_back(*token_id);
    write_owner_list(s, contract, *to, to_ids);
    return {};
  });
  if (!applied) return persist_failure(applied.error());
  orvo_log::println("✅ NFT transferred: token_id={}, from={}, to={}", *token_id, log_text_unquoted(*from),
                    log_text_unquoted(*to));

  Json result = Json::object();
  result["from"] = *from;
  result["success"] = true;
  result["to"] = *to;
  result["token_id"] = *token_id;
  return result;
}

Json burn_nft(const RpcCall& call) {
  orvo_log::println("🔥 Received orvo_burnNFT request");
  if (auto refusal = write_refusal(call.context)) return failure_value(*refusal);
  if (call.param_array() == nullptr) return failure_value("Invalid parameters");
  const std::string* collection = call.string_param(0);
  const auto token_id = unsigned_param(call.param(1));
  const std::string* owner = call.string_param(2);
  if (collection == nullptr || !token_id || owner == nullptr) {
    return failure_value("Missing required parameters (collection, token_id, owner)");
  }
  auto collection_address = Address::from_hex(*collection);
  if (!collection_address || !Address::from_hex(*owner)) return failure_value("Invalid address format");
  const std::string& contract = collection_address->text();

  auto chain = call.lock_chain();
  auto record = read_token_record(chain->state(), contract, *token_id);
  if (!record) return failure_value("NFT not found");
  if (!owned_by(*record, *owner)) return failure_value("Not the token owner");

  auto applied = chain->apply_state_change([&](State& s) -> ChainResult<void> {
    // The key stays with an empty value: the id may be minted again.
    s.set_storage(contract, storage::nft_key(*token_id), {});
    auto ids = read_owner_list(s, contract, *owner);
    remove_id(ids, *token_id);
    write_owner_list(s, contract, *owner, ids);
    // Supply drops by one only when it is stored, decodes and is above 0; otherwise it is left as
    // it was, so a stored 0 stays 0.
    if (auto stored = s.get_storage(contract, storage::kTotalSupply)) {
      const auto supply = storage::decode_u64_exact(*stored);
      if (supply && *supply > 0) s.set_storage(contract, storage::kTotalSupply, storage::encode_u64(*supply - 1));
    }
    return {};
  });
  if (!applied) return persist_failure(applied.error());
  orvo_log::println("✅ NFT burned: token_id={}, collection={}", *token_id, log_text_unquoted(*collection));

  Json result = Json::object();
  result["collection"] = *collection;
  result["success"] = true;
  result["token_id"] = *token_id;
  return result;
}

void register_nft_methods(MethodTable& table) {
  table.add("orvo_mintNFT", mint_nft);
  table.add("orvo_transferNFT", transfer_nft);
  table.add("orvo_burnNFT", burn_nft);
}

}  // namespace orvochain_fullnode_wallet::rpc
