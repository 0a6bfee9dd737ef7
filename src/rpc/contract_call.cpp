/*
 * Runs a fixed set of built-in contract operations against chain state for orvo_callContract. The
 * parameter text is split at commas into trimmed items, and the method name picks an entry of the
 * operation table. Each operation reads and writes contract storage through the contract_storage
 * encodings. Every run happens inside a state change. The change is committed unless a
 * state-changing operation succeeded and its state could not then be persisted, in which case it
 * is dropped. Results are JSON objects with a success flag and either a message or an error.
 */
#include "rpc/contract_call.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "core/amount.hpp"
#include "core/time.hpp"
#include "platform/log.hpp"
#include "platform/log_text.hpp"
#include "rpc/contract_storage.hpp"
#include "core/unicode_text.hpp"
#include "rpc/unsigned_param.hpp"
#include "rpc/write_access.hpp"

namespace orvochain_fullnode_wallet::rpc {
namespace {

namespace storage = contract_storage;
using orvochain_core::State;
using orvo_platform::log_text_unquoted;
using orvochain_core::to_decimal;
using orvochain_core::u128;

// The price per ticket, used only to report a cost; buyTickets changes no balance.
constexpr std::uint64_t kTicketPrice = 100;

// What each operation works on: the state, the contract address and the split items, all borrowed
// for one call.
struct CallInput {
  State& state;
  const std::string& contract;
  const std::vector<std::string>& items;
};

Json operation_failure(std::string_view text) {
  Json result = Json::object();
  result["error"] = std::string(text);
  result["success"] = false;
  return result;
}

Json operation_success(std::string_view method, std::string message) {
  Json result = Json::object();
  result["message"] = std::move(message);
  result["method"] = std::string(method);
  result["success"] = true;
  return result;
}

// A missing or undecodable counter reads as 0, so the first increment stores 1.
std::uint32_t read_counter(const State& state, std::string_view contract, std::string_view key) {
  auto stored = state.get_storage(contract, key);
  if (!stored) return 0;
  return storage::decode_counter(*stored).value_or(0);
}

// Gives text only when utf8_text accepts the stored bytes; an absent key and rejected bytes both
// give no value.
std::optional<std::string> read_text(const State& state, std::string_view contract, std::string_view key) {
  auto stored = state.get_storage(contract, key);
  if (!stored) return std::nullopt;
  return storage::utf8_text(*stored);
}

// Adds with the compiler's overflow check: 4294967295 + 1 gives no value rather than wrapping to
// 0.
std::optional<std::uint32_t> checked_add_u32(std::uint32_t a, std::uint32_t b) {
  std::uint32_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

Json op_get(const CallInput& in) {
  if (in.items.empty()) return operation_failure("Missing key parameter for get");
  const std::string& key = in.items[0];
  orvo_log::println("📖 Getting storage value for key: {} from contract {}", log_text_unquoted(key),
                    log_text_unquoted(in.contract));
  Json result = operation_success("get", "Retrieved value for key: " + key);
  result["key"] = key;
  // An unset or non-text key answers an empty value, the same as a key set to empty text.
  result["value"] = read_text(in.state, in.contract, key).value_or(std::string());
  return result;
}

Json op_set(const CallInput& in) {
  if (in.items.size() < 2) return operation_failure("Missing key or value parameter for set");
  const std::string& key = in.items[0];
  const std::string& value = in.items[1];
  orvo_log::println("💾 Setting storage: {} = {} in contract {}", log_text_unquoted(key), log_text_unquoted(value),
                    log_text_unquoted(in.contract));
  // The item is stored as split and trimmed, so a value can never contain a comma.
  in.state.set_storage(in.contract, key, storage::text_bytes(value));
  Json result = operation_success("set", "Successfully set " + key + " = " + value);
  result["key"] = key;
  result["value"] = value;
  return result;
}

// One item: raise the fungible token supply of a non-collection contract.
Json mint_token_supply(const CallInput& in) {
  // A contract with no stored type reads as Unknown and is minted like any token contract.
  const std::string contract_type = read_text(in.state, in.contract, storage::kContractType).value_or("Unknown");
  if (contract_type == storage::kCollectionContractType) {
    return operation_failure("Cannot mint tokens on an ORV-721 NFT contract. Use orvo_mintNFT instead.");
  }
  // An unparsable amount mints 0, which still succeeds and rewrites the supply.
  const u128 amount = storage::parse_u128_number(in.items[0]).value_or(0);
  orvo_log::println("🪙 Minting {} custom tokens (not ORVO) to contract {}", to_decimal(amount),
                    log_text_unquoted(in.contract));
  u128 current = 0;
  if (auto stored = in.state.get_storage(in.contract, storage::kTokenSupply)) {
    // A stored supply that does not decode counts as 0; with 1000 stored, minting 5 writes 1005.
    current = storage::decode_u128_prefix(*stored).value_or(0);
  }
  const auto new_supply = orvochain_core::checked_add(current, amount);
  if (!new_supply) return operation_failure("Token supply overflow: the supply would exceed 2^128 - 1");
  in.state.set_storage(in.contract, storage::kTokenSupply, storage::encode_u128(*new_supply));
  const std::string token_name = read_text(in.state, in.contract, storage::kName).value_or("Custom Token");

  Json result = operation_success("mint", "Successfully minted " + to_decimal(amount) + " " + token_name +
                                              " tokens (Total Supply: " + to_decimal(*new_supply) + ")");
  result["amount"] = amount;
  result["token_name"] = token_name;
  result["token_supply"] = *new_supply;
  return result;
}

// Two or more items: write one NFT record owned by the contract itself.
Json mint_nft_record(const CallInput& in) {
  // Items after the metadata are ignored, and the id is kept as text.
  const std::string& id = in.items[0];
  const std::string& metadata = in.items[1];
  orvo_log::println("🎨 Minting NFT with ID {} and metadata {}", log_text_unquoted(id), log_text_unquoted(metadata));
  // The counter is checked before any write, so an overflow leaves storage untouched.
  const auto count = checked_add_u32(read_counter(in.state, in.contract, storage::kTotalNfts), 1);
  if (!count) return operation_failure("NFT counter overflow: total_nfts would exceed 4294967295");
  // Nothing checks whether this id was minted before; the counter rises by one each time.
  in.state.set_storage(in.contract, storage::nft_key(std::string_view(id)),
                       storage::encode_interpreter_token(id, metadata, in.contract));
  in.state.set_storage(in.contract, storage::kTotalNfts, storage::encode_counter(*count));

  Json result = operation_success("mint", "Successfully minted NFT with ID " + id);
  result["metadata"] = metadata;
  result["token_id"] = id;
  result["total_nfts"] = *count;
  return result;
}

Json op_mint(const CallInput& in) {
  if (in.items.empty()) return operation_failure("Missing parameters for mint");
  return in.items.size() == 1 ? mint_token_supply(in) : mint_nft_record(in);
}

Json op_transfer(const CallInput& in) {
  if (in.items.size() < 2) return operation_failure("Missing recipient or amount parameter for transfer");
  const std::string& recipient = in.items[0];
  // An unparsable amount is taken as 0.
  const u128 amount = storage::parse_u128_number(in.items[1]).value_or(0);
  orvo_log::println("💸 Transferring {} ORVO from {} to {}", to_decimal(amount), log_text_unquoted(in.contract),
                    log_text_unquoted(recipient));
  // Only a contract's own funds move here: a plain account's balance moves only
  // by a transfer its key signed.
  const auto account = in.state.get_account(in.contract);
  // An address with no account, or an account with no code hash, counts as a plain account.
  if (!account || !account->code_hash) {
    return operation_failure("Transfer refused: " + in.contract + " is not a contract account");
  }
  // The balance is checked here to give this message; transfer's own error text covers other
  // failures.
  if (in.state.get_balance(in.contract) < amount) return operation_failure("Insufficient balance in contract");
  if (auto moved = in.state.transfer(in.contract, recipient, amount); !moved) {
    return operation_failure("Transfer failed: " + moved.error().debug());
  }
  Json result = operation_success("transfer", "Successfully transferred " + to_decimal(amount) + " ORVO to " + recipient);
  result["amount"] = amount;
  result["recipient"] = recipient;
  return result;
}

Json op_batch_mint(const CallInput& in) {
  if (in.items.size() < 3) {
    return operation_failure("Missing parameters for batchMint (start_token_id, amount, metadata)");
  }
  // A bad start reads as 0 and a bad amount as 1, so "x,y,m" mints one token with id 0.
  const std::uint32_t start = storage::parse_u32_number(in.items[0]).value_or(0);
  const std::uint32_t amount = storage::parse_u32_number(in.items[1]).value_or(1);
  const std::string& metadata = in.items[2];
  // Bounded so one request can neither exhaust memory nor hold the chain store for long.
  if (amount == 0 || amount > kMaxBatchMint) {
    return operation_failure("Batch mint amount must be between 1 and " + std::to_string(kMaxBatchMint));
  }
  // The last id is start + amount - 1: start 10 and amount 5 end at 14, while start 4294967295
  // with amount 2 overflows and is refused.
  const auto end = checked_add_u32(start, amount - 1);
  if (!end) return operation_failure("Token ids would exceed 4294967295");
  // Both overflow checks come before the loop, so a refused batch writes nothing.
  const auto total = checked_add_u32(read_counter(in.state, in.contract, storage::kTotalNfts), amount);
  if (!total) return operation_failure("NFT counter overflow: total_nfts would exceed 4294967295");
  orvo_log::println("🎨 Batch minting {} NFTs starting from ID {}", amount, start);
  // Ids run from start to end with no check for ones minted before; the counter rises by the full
  // amount.
  for (std::uint32_t i = 0; i < amount; ++i) {
    // start + i cannot wrap, because end was checked above.
    const std::uint32_t id = start + i;
    in.state.set_storage(in.contract, storage::nft_key(std::uint64_t{id}),
                         storage::encode_batch_token(id, metadata, in.contract));
  }
  in.state.set_storage(in.contract, storage::kTotalNfts, storage::encode_counter(*total));

  Json result = operation_success("batchMint", "Successfully minted " + std::to_string(amount) + " NFTs (IDs " +
                                                   std::to_string(start) + " to " + std::to_string(*end) + ")");
  result["amount"] = amount;
  result["end_token_id"] = *end;
  result["start_token_id"] = start;
  result["total_nfts"] = *total;
  return result;
}

Json op_buy_tickets(const CallInput& in) {
  if (in.items.empty()) return operation_failure("Missing ticket count parameter for buyTickets");
  const std::uint32_t count = storage::parse_u32_number(in.items[0]).value_or(0);
  const std::uint64_t cost = std::uint64_t{count} * kTicketPrice;  // at most 429,496,729,500: no overflow
  orvo_log::println("🎫 Buying {} lottery tickets for {} ORVO", count, cost);
  // A bad count reads as 0, which succeeds and leaves the total as it was.
  const auto total = checked_add_u32(read_counter(in.state, in.contract, storage::kTotalTickets), count);
  if (!total) return operation_failure("Ticket counter overflow: total_tickets would exceed 4294967295");
  in.state.set_storage(in.contract, storage::kTotalTickets, storage::encode_counter(*total));

  Json result = operation_success("buyTickets", "Successfully bought " + std::to_string(count) + " lottery tickets");
  result["cost"] = cost;
  result["tickets"] = count;
  result["total_tickets"] = *total;
  return result;
}

Json op_draw_winner(const CallInput& in) {
  orvo_log::println("🎲 Drawing lottery winner");
  const std::uint32_t total = read_counter(in.state, in.contract, storage::kTotalTickets);
  if (total == 0) return operation_failure("No tickets have been purchased yet");
  // The winner is the current Unix second modulo the ticket total: at second 1000 with 7 tickets
  // it is ticket 6, counting from 0.
  const std::int64_t now = orvochain_core::UtcTime::now().unix_seconds();
  // A negative time would wrap in the cast below, so it is refused here.
  if (now < 0) return operation_failure("Cannot draw a winner: the system clock is set before 1970");
  const std::uint64_t winning = static_cast<std::uint64_t>(now) % total;

  Json result = operation_success("drawWinner", "Lottery winner drawn: ticket #" + std::to_string(winning));
  result["total_tickets"] = total;
  result["winning_ticket"] = winning;
  return result;
}

// One entry of the dispatch table: changes_state decides whether a success must be persisted
// before the change is committed.
struct Operation {
  std::string_view name;
  bool changes_state;
  Json (*run)(const CallInput&);
};

// Matched by exact name; get and drawWinner only read, so they skip persisting.
constexpr std::array kOperations{
    Operation{"get", false, op_get},
    Operation{"set", true, op_set},
    Operation{"mint", true, op_mint},
    Operation{"transfer", true, op_transfer},
    Operation{"batchMint", true, op_batch_mint},
    Operation{"buyTickets", true, op_buy_tickets},
    Operation{"drawWinner", false, op_draw_winner},
};

// A non-string parameter counts as empty text; the static empty string keeps the returned
// reference valid.
const std::string& text_or_empty(const Json& item) {
  static const std::string kEmpty;
  return item.is_string() ? item.get_ref<const std::string&>() : kEmpty;
}

}  // namespace

// Splits at every comma and trims each piece, keeping empty ones: " a, ,b" gives a, an empty item
// and b.
std::vector<std::string> split_call_items(std::string_view text) {
  std::vector<std::string> items;
  // Without this, an empty text would give one empty item.
  if (text.empty()) return items;
  while (true) {
    const auto comma = text.find(',');
    items.emplace_back(orvochain_core::trim_white_space(text.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return items;
}

Json handle_call_contract(orvochain_core::Blockchain& chain, const Json::array_t& params) {
  // Too few parameters give a failure value, whereas an unknown method gives an operation failure
  // object.
  if (params.size() < 4) return failure_value("Invalid parameters. Expected: contract_address, method, params, value");
  const std::string& contract = text_or_empty(params[0]);
  const std::string& method = text_or_empty(params[1]);
  const std::string& parameter_text = text_or_empty(params[2]);
  // Only shown in the trace line: it moves no funds.
  const std::uint64_t value = unsigned_param(&params[3]).value_or(0);
  orvo_log::println("🔧 Contract call: {} -> {} with params: '{}', value: {}", log_text_unquoted(contract),
                    log_text_unquoted(method), log_text_unquoted(parameter_text), value);

  const std::vector<std::string> items = split_call_items(parameter_text);
  const Operation* operation = nullptr;
  for (const auto& op : kOperations) {
    // There is no break, so the last entry with a matching name is taken; the table's names are
    // distinct.
    if (op.name == method) operation = &op;
  }
  if (operation == nullptr) return operation_failure("Unknown method: " + method);

  State& state = chain.state();
  // The change is opened before the operation runs, so its writes fall under one change.
  auto change = state.begin_change();
  Json result = operation->run(CallInput{state, contract, items});
  // A result counts as a success only when it is an object whose success field is true.
  const bool succeeded = result.is_object() && result.value("success", false);
  if (operation->changes_state && succeeded) {
    // On a failed write `change` goes out of scope uncommitted and undoes the operation.
    if (auto persisted = chain.persist_state_now(); !persisted) {
      return operation_failure("Failed to persist state: " + persisted.error().message());
    }
  }
  // Reached both on success and on an operation's own failure; only a failed persist skips the
  // commit.
  change.commit();
  return result;
}

Json call_contract(const RpcCall& call) {
  // A refused write is answered before any parameter is read.
  if (auto refusal = write_refusal(call.context)) return failure_value(*refusal);
  const Json::array_t* params = call.param_array();
  // When param_array gives no array, the answer is null.
  if (params == nullptr) return nullptr;
  // The chain lock is held across the operation and the persist.
  auto chain = call.lock_chain();
  return handle_call_contract(*chain, *params);
}

// Registered with the table's default kind, not as quick.
void register_contract_call_method(MethodTable& table) { table.add("orvo_callContract", call_contract); }

}  // namespace orvochain_fullnode_wallet::rpc
