/*
 * Encodes and decodes an Account through the shared Writer and Reader, one field at a time in the
 * struct's order: balance, nonce, code hash, storage root. The size function counts the same
 * fields in the same order as write_account, and read_account must consume them in that order too.
 */
#include "core/account_codec.hpp"

namespace orvochain_core {

namespace {
std::size_t optional_text_size(const std::optional<std::string>& text) {
  return kTagSize + (text ? encoded_text_size(*text) : 0);
}
void write_optional_text(Writer& w, const std::optional<std::string>& text) {
  w.write_tag(text.has_value());
  if (text) w.write_text(*text);
}
// A false tag gives an empty optional and reads nothing more; any read error is passed up
// unchanged.
DecodeResult<std::optional<std::string>> read_optional_text(Reader& r) {
  auto present = r.read_tag();
  if (!present) return std::unexpected(present.error());
  if (!*present) return std::optional<std::string>{};
  auto text = r.read_text();
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}
}  // namespace

// Example: an account with neither text present takes kFixedU128 + kFixedU64 + two tag sizes.
std::size_t encoded_account_size(const Account& account) {
  return kFixedU128 + kFixedU64 + optional_text_size(account.code_hash) + optional_text_size(account.storage_root);
}

void write_account(Writer& w, const Account& account) {
  w.write_u128(account.balance);
  w.write_u64(account.nonce);
  write_optional_text(w, account.code_hash);
  write_optional_text(w, account.storage_root);
}

// The first failing read ends decoding and returns its error, so no partly filled Account is
// returned.
DecodeResult<Account> read_account(Reader& r) {
  Account account;
  auto balance = r.read_u128();
  if (!balance) return std::unexpected(balance.error());
  account.balance = *balance;
  auto nonce = r.read_u64();
  if (!nonce) return std::unexpected(nonce.error());
  account.nonce = *nonce;
  auto code_hash = read_optional_text(r);
  if (!code_hash) return std::unexpected(code_hash.error());
  account.code_hash = std::move(*code_hash);
  auto storage_root = read_optional_text(r);
  if (!storage_root) return std::unexpected(storage_root.error());
  account.storage_root = std::move(*storage_root);
  return account;
}

}  // namespace orvochain_core
