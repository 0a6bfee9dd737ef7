/*
 * Turns one WalletInfo into wallet-file text and back. encode_wallet_file writes the fixed layout
 * by hand, passing only string values through the JSON library. decode_wallet_file checks the text
 * is UTF-8, parses it while recording duplicate keys, then accepts either an object whose keys are
 * matched by name or an array whose values are matched by position. Both forms send each value
 * through read_field, which picks the WalletInfo member by its index in kFields and checks its
 * type and range.
 */
#include "wallet/wallet_file.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <optional>

#include "core/json.hpp"
#include "core/unicode_text.hpp"

namespace orvochain_fullnode_wallet::wallet_manager {
namespace {

using orvochain_core::Json;

// The index of each key here is what read_field switches on and the position a value must hold in
// the array form, so the order must follow WalletInfo's field order.
constexpr std::array<std::string_view, 6> kFields = {"name",       "address", "balance", "is_default",
                                                     "encrypted_private_key", "salt"};
// The first four keys are required in the object form, and four is also the shortest array
// accepted.
constexpr std::size_t kRequiredFields = 4;

// A string value as the JSON library writes it, as every JSON text of the
// program is written.
std::string json_string(const std::string& s) { return orvochain_core::dump_compact(Json(s)); }

std::string_view type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_integer: return "a negative integer";
    case Json::value_t::number_float: return "a number with a fraction or exponent";
    default: return "an unsupported value";
  }
}

std::string wrong_type(std::string_view field, const Json& v, std::string_view expected) {
  return fmt::format("invalid type for \"{}\": {}, expected {}", field, type_name(v), expected);
}

// Sets the field at `index` from `v`; an error text on a wrong type or range.
std::optional<std::string> read_field(WalletInfo& w, std::size_t index, const Json& v) {
  const std::string_view field = kFields[index];
  // Balance and is_default are handled first, so the later switch only ever sees the string fields
  // 0, 1, 4 and 5.
  if (index == 2) {
    // Only non-negative integers: "-0", fractions and exponents are refused, and
    // integers past 2^128 - 1 arrive as floats, so they are refused as well.
    if (v.is_number_float()) {
      const double d = v.get<double>();
      // A whole float at or past 2^128 gets its own range message; a fraction such as 1.5 fails
      // this test and falls through to the wrong-type text below.
      if (d >= 0x1p128 && std::isfinite(d) && std::floor(d) == d) {
        return fmt::format("invalid value for \"{}\": an integer above 2^128 - 1, expected an unsigned 128-bit integer",
                           field);
      }
    }
    if (!v.is_number_unsigned()) return wrong_type(field, v, "an unsigned 128-bit integer");
    w.balance = v.get<orvochain_core::u128>();
    return std::nullopt;
  }
  if (index == 3) {
    if (!v.is_boolean()) return wrong_type(field, v, "a boolean");
    w.is_default = v.get<bool>();
    return std::nullopt;
  }
  if (!v.is_string()) return wrong_type(field, v, "a string");
  const auto& s = v.get_ref<const std::string&>();
  switch (index) {
    case 0: w.name = s; break;
    case 1: w.address = orvochain_crypto::Address::from(s); break;
    case 4: w.encrypted_private_key = s; break;
    case 5: w.salt = s; break;
    default: break;
  }
  return std::nullopt;
}

}  // namespace

std::string encode_wallet_file(const WalletInfo& w) {
  std::string out = "{\n  \"name\": ";
  out += json_string(w.name);
  out += ",\n  \"address\": ";
  out += json_string(w.address.text());
  out += ",\n  \"balance\": ";
  // Written as decimal digits rather than through the JSON library, so every value up to 2^128 - 1
  // appears exactly as an integer.
  out += orvochain_core::to_decimal(w.balance);
  out += ",\n  \"is_default\": ";
  out += w.is_default ? "true" : "false";
  out += ",\n  \"encrypted_private_key\": ";
  out += json_string(w.encrypted_private_key);
  out += ",\n  \"salt\": ";
  out += json_string(w.salt);
  // No final line end after the brace.
  out += "\n}";
  return out;
}

std::expected<WalletInfo, std::string> decode_wallet_file(std::string_view text) {
  if (!orvochain_core::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  // A key twice in the record itself is refused; inside the value of a key the
  // reader skips, it is of no concern (that value is never read).
  std::vector<orvochain_core::JsonDuplicateKey> duplicates;
  auto parsed = orvochain_core::parse_json(text, {.duplicate_keys = &duplicates});
  if (!parsed) return std::unexpected(parsed.error());
  for (const auto& d : duplicates) {
    // An empty path means the duplicate key sits in the record itself rather than inside a nested
    // value.
    if (d.path.empty()) return std::unexpected(fmt::format("duplicate key \"{}\"", d.key));
  }
  const Json& root = *parsed;

  WalletInfo w;
  if (root.is_object()) {
    std::array<bool, kFields.size()> seen{};
    // Each key matches at most one entry of kFields; unknown keys match none and are passed over.
    // The first bad value ends reading with its error.
    for (const auto& [key, value] : root.items()) {
      for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (key != kFields[i]) continue;
        if (auto err = read_field(w, i, value)) return std::unexpected(*err);
        seen[i] = true;
      }
    }
    // Only the required fields are checked, so a missing encrypted_private_key or salt stays
    // empty.
    for (std::size_t i = 0; i < kRequiredFields; ++i) {
      if (!seen[i]) return std::unexpected(fmt::format("missing field \"{}\"", kFields[i]));
    }
    return w;
  }
  if (root.is_array()) {
    const std::size_t n = root.size();
    // Three values are refused as "invalid length 3, expected struct WalletInfo with 4 to 6
    // elements"; four values leave the key and salt empty.
    if (n < kRequiredFields || n > kFields.size()) {
      return std::unexpected(fmt::format("invalid length {}, expected struct WalletInfo with {} to {} elements", n,
                                         kRequiredFields, kFields.size()));
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (auto err = read_field(w, i, root[i])) return std::unexpected(*err);
    }
    return w;
  }
  // Any other top-level value, such as a string or a number, is refused here.
  return std::unexpected(fmt::format("invalid type: {}, expected struct WalletInfo", type_name(root)));
}

}  // namespace orvochain_fullnode_wallet::wallet_manager
