/*
 * Converts signatures, validator signatures, transactions, block headers and blocks between their
 * structs and Json values. Reading is table-driven: each Field entry gives a key, whether it must
 * be present, and a lambda that reads the value with a json_read helper and stores it through
 * assign. jr::record applies a type's table, and the public read_*_json functions turn a failure
 * into its text through finish. Writing builds each object key by key, and every integer is
 * widened to u128 so it comes out as an unsigned JSON number. Absent optional members are written
 * as null.
 */
#include "core/json_form.hpp"

#include <array>

#include "core/detail/json_form_read.hpp"

namespace orvochain_core {

namespace jr = json_read;
using jr::Field;
using jr::Read;

namespace {

// Example: the bytes {1, 255} become the array [1,255], one number per byte.
Json bytes_json(const std::vector<std::uint8_t>& bytes) {
  Json out = Json::array();
  for (std::uint8_t b : bytes) out.push_back(Json(static_cast<u128>(b)));
  return out;
}

Json amount_json(u128 v) { return Json(v); }
// Widened to u128, the type Json uses for unsigned integers, so a 64-bit count is written as an
// unsigned number.
Json u64_json(std::uint64_t v) { return Json(static_cast<u128>(v)); }

// The readers cast a name's index straight to the enum, so each list must follow its enum's order.
constexpr std::array<std::string_view, 3> kHashAlgorithmNames{"Sha256", "Scrypt", "Argon2"};
constexpr std::array<std::string_view, 6> kTransactionTypeNames{
    "Transfer", "ContractCreation", "ContractCall", "Stake", "Unstake", "ValidatorRegistration"};
constexpr std::array<std::string_view, 4> kTransactionStatusNames{"Pending", "Confirmed", "Failed", "Replaced"};

// Assigns a read value to a member, or passes the failure on.
template <class T, class M>
Read<void> assign(Read<T> r, M& member) {
  // On failure the error moves on unchanged and the member keeps the value it had.
  if (!r) return std::unexpected(std::move(r.error()));
  member = std::move(*r);
  return {};
}

// ---- Signature ---------------------------------------------------------------

constexpr Field<Signature> kSignatureFields[] = {
    {"r", true, [](const Json& v, Signature& s) { return assign(jr::byte_list(v), s.r); }},
    {"s", true, [](const Json& v, Signature& s) { return assign(jr::byte_list(v), s.s); }},
    {"v", true, [](const Json& v, Signature& s) { return assign(jr::u8(v), s.v); }},
};

// All three keys, r, s and v, are required.
Read<Signature> read_signature(const Json& v) {
  return jr::record<Signature>(v, "struct Signature", kSignatureFields);
}

// ---- ValidatorSignature --------------------------------------------------------

constexpr Field<ValidatorSignature> kValidatorSignatureFields[] = {
    {"validator_address", true,
     [](const Json& v, ValidatorSignature& x) { return assign(jr::text(v), x.validator_address); }},
    {"signature", true, [](const Json& v, ValidatorSignature& x) { return assign(read_signature(v), x.signature); }},
    {"stake_amount", true,
     [](const Json& v, ValidatorSignature& x) { return assign(jr::u128_value(v), x.stake_amount); }},
};

// The nested signature is read through read_signature, so its rules also hold here.
Read<ValidatorSignature> read_validator_signature(const Json& v) {
  return jr::record<ValidatorSignature>(v, "struct ValidatorSignature", kValidatorSignatureFields);
}

// ---- Transaction ---------------------------------------------------------------

constexpr Field<Transaction> kTransactionFields[] = {
    {"id", true, [](const Json& v, Transaction& t) { return assign(jr::text(v), t.id); }},
    {"nonce", true, [](const Json& v, Transaction& t) { return assign(jr::u64(v), t.nonce); }},
    {"from", true, [](const Json& v, Transaction& t) { return assign(jr::text(v), t.from); }},
    {"to", false, [](const Json& v, Transaction& t) { return assign(jr::optional<std::string>(v, jr::text), t.to); }},
    {"amount", true, [](const Json& v, Transaction& t) { return assign(jr::u128_value(v), t.amount); }},
    {"fee", true, [](const Json& v, Transaction& t) { return assign(jr::u128_value(v), t.fee); }},
    {"tx_type", true,
     [](const Json& v, Transaction& t) -> Read<void> {
       // The name's index in kTransactionTypeNames becomes the enum value by cast.
       auto i = jr::variant(v, kTransactionTypeNames);
       if (!i) return std::unexpected(std::move(i.error()));
       t.tx_type = static_cast<TransactionType>(*i);
       return {};
     }},
    {"data", true, [](const Json& v, Transaction& t) { return assign(jr::byte_list(v), t.data); }},
    {"timestamp", true, [](const Json& v, Transaction& t) { return assign(jr::time(v), t.timestamp); }},
    {"signature", false,
     [](const Json& v, Transaction& t) { return assign(jr::optional<Signature>(v, read_signature), t.signature); }},
    {"gas_limit", true, [](const Json& v, Transaction& t) { return assign(jr::u64(v), t.gas_limit); }},
    {"gas_price", true, [](const Json& v, Transaction& t) { return assign(jr::u128_value(v), t.gas_price); }},
    {"status", true,
     [](const Json& v, Transaction& t) -> Read<void> {
       // The same cast as for tx_type, here over kTransactionStatusNames.
       auto i = jr::variant(v, kTransactionStatusNames);
       if (!i) return std::unexpected(std::move(i.error()));
       t.status = static_cast<TransactionStatus>(*i);
       return {};
     }},
    {"confirmed_at_height", false,
     [](const Json& v, Transaction& t) {
       // A transaction that is not confirmed may leave out this key.
       return assign(jr::optional<std::uint64_t>(v, jr::u64), t.confirmed_at_height);
     }},
};

// to, signature and confirmed_at_height may be absent; every other key must be present.
Read<Transaction> read_transaction(const Json& v) {
  return jr::record<Transaction>(v, "struct Transaction", kTransactionFields);
}

// ---- BlockHeader ---------------------------------------------------------------

constexpr Field<BlockHeader> kBlockHeaderFields[] = {
    {"height", true, [](const Json& v, BlockHeader& h) { return assign(jr::u64(v), h.height); }},
    {"previous_hash", true, [](const Json& v, BlockHeader& h) { return assign(jr::text(v), h.previous_hash); }},
    {"merkle_root", true, [](const Json& v, BlockHeader& h) { return assign(jr::text(v), h.merkle_root); }},
    {"timestamp", true, [](const Json& v, BlockHeader& h) { return assign(jr::time(v), h.timestamp); }},
    {"difficulty", true, [](const Json& v, BlockHeader& h) { return assign(jr::u64(v), h.difficulty); }},
    {"nonce", true, [](const Json& v, BlockHeader& h) { return assign(jr::u64(v), h.nonce); }},
    {"hash_algorithm", true,
     [](const Json& v, BlockHeader& h) -> Read<void> {
       // The position of the name in kHashAlgorithmNames selects the header-hash variant.
       auto i = jr::variant(v, kHashAlgorithmNames);
       if (!i) return std::unexpected(std::move(i.error()));
       h.hash_algorithm = static_cast<HashAlgorithm>(*i);
       return {};
     }},
    {"miner", true, [](const Json& v, BlockHeader& h) { return assign(jr::text(v), h.miner); }},
    {"hash", true, [](const Json& v, BlockHeader& h) { return assign(jr::text(v), h.hash); }},
    {"validator_signatures", true,
     [](const Json& v, BlockHeader& h) {
       // Each element of the list is read by read_validator_signature.
       return assign(jr::list<ValidatorSignature>(v, read_validator_signature), h.validator_signatures);
     }},
    {"state_root", true, [](const Json& v, BlockHeader& h) { return assign(jr::text(v), h.state_root); }},
};

// All eleven header keys are required.
Read<BlockHeader> read_block_header(const Json& v) {
  return jr::record<BlockHeader>(v, "struct BlockHeader", kBlockHeaderFields);
}

// ---- Block -----------------------------------------------------------------------

constexpr Field<Block> kBlockFields[] = {
    {"header", true, [](const Json& v, Block& b) { return assign(read_block_header(v), b.header); }},
    {"transactions", true,
     [](const Json& v, Block& b) { return assign(jr::list<Transaction>(v, read_transaction), b.transactions); }},
};

// Flattens the reader's error into its text for the public functions; on success the value is
// moved out.
template <class T>
std::expected<T, std::string> finish(Read<T> r) {
  if (!r) return std::unexpected(r.error().text());
  return std::move(*r);
}

}  // namespace

// v is widened to u128 like every other integer written in this file.
Json write_signature_json(const Signature& sig) {
  Json out = Json::object();
  out["r"] = bytes_json(sig.r);
  out["s"] = bytes_json(sig.s);
  out["v"] = Json(static_cast<u128>(sig.v));
  return out;
}

// Keys are set in ascending order, and the std::map behind Json keeps them that way.
Json write_validator_signature_json(const ValidatorSignature& vs) {
  Json out = Json::object();
  out["signature"] = write_signature_json(vs.signature);
  out["stake_amount"] = amount_json(vs.stake_amount);
  out["validator_address"] = vs.validator_address;
  return out;
}

// style chooses the timestamp form: Canonical gives the canonical text, and any other style gives
// the RFC 3339 text with a numeric offset. The optional to, signature and confirmed_at_height are
// written as null when they are absent.
Json write_transaction_json(const Transaction& tx, JsonTimeStyle style) {
  Json out = Json::object();
  out["amount"] = amount_json(tx.amount);
  out["confirmed_at_height"] = tx.confirmed_at_height ? u64_json(*tx.confirmed_at_height) : Json(nullptr);
  out["data"] = bytes_json(tx.data);
  out["fee"] = amount_json(tx.fee);
  out["from"] = tx.from;
  out["gas_limit"] = u64_json(tx.gas_limit);
  out["gas_price"] = amount_json(tx.gas_price);
  out["id"] = tx.id;
  out["nonce"] = u64_json(tx.nonce);
  out["signature"] = tx.signature ? write_signature_json(*tx.signature) : Json(nullptr);
  out["status"] = std::string(to_string(tx.status));
  out["timestamp"] = style == JsonTimeStyle::Canonical ? tx.timestamp.to_canonical_text()
                                                       : tx.timestamp.to_rfc3339_numeric_offset();
  out["to"] = tx.to ? Json(*tx.to) : Json(nullptr);
  out["tx_type"] = std::string(to_string(tx.tx_type));
  return out;
}

// The header's timestamp is always written in canonical form; only transactions take a style.
Json write_block_header_json(const BlockHeader& h) {
  Json sigs = Json::array();
  for (const auto& vs : h.validator_signatures) sigs.push_back(write_validator_signature_json(vs));
  Json out = Json::object();
  // difficulty, height and nonce go through u64_json, so each is written as an unsigned number.
  out["difficulty"] = u64_json(h.difficulty);
  out["hash"] = h.hash;
  out["hash_algorithm"] = std::string(orvochain_crypto::to_string(h.hash_algorithm));
  out["height"] = u64_json(h.height);
  out["merkle_root"] = h.merkle_root;
  out["miner"] = h.miner;
  out["nonce"] = u64_json(h.nonce);
  out["previous_hash"] = h.previous_hash;
  out["state_root"] = h.state_root;
  out["timestamp"] = h.timestamp.to_canonical_text();
  out["validator_signatures"] = std::move(sigs);
  return out;
}

// Transactions are written with write_transaction_json's default time style. Every step here
// produces a value, so the result always holds one.
std::expected<Json, std::string> write_block_json(const Block& block) {
  Json txs = Json::array();
  for (const auto& tx : block.transactions) txs.push_back(write_transaction_json(tx));
  Json out = Json::object();
  out["header"] = write_block_header_json(block.header);
  out["transactions"] = std::move(txs);
  return out;
}

// Each public reader runs the matching internal reader and passes its error on as plain text
// through finish.
std::expected<Signature, std::string> read_signature_json(const Json& value) { return finish(read_signature(value)); }

std::expected<ValidatorSignature, std::string> read_validator_signature_json(const Json& value) {
  return finish(read_validator_signature(value));
}

std::expected<Transaction, std::string> read_transaction_json(const Json& value) {
  return finish(read_transaction(value));
}

std::expected<BlockHeader, std::string> read_block_header_json(const Json& value) {
  return finish(read_block_header(value));
}

// Block has no internal reader of its own, so kBlockFields is applied directly here.
std::expected<Block, std::string> read_block_json(const Json& value) {
  return finish(jr::record<Block>(value, "struct Block", kBlockFields));
}

}  // namespace orvochain_core
