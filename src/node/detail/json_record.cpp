/*
 * Reads JSON records against a list of field rules and turns type or range mismatches into
 * messages. read_record_text parses text, then hands the value to a reader that usually calls
 * read_record. read_record dispatches on object or array form and calls each rule's read callback,
 * which in turn uses the scalar readers here. Each failure is returned as the first error met,
 * with describe_json supplying what was found.
 */
#include "node/detail/json_record.hpp"

#include <fmt/format.h>

#include "platform/log_text.hpp"

namespace orvochain_fullnode_wallet::detail {

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    // The value may be anything a peer sent: escaped and cut, as outside text in a line.
    case Json::value_t::string: return "string " + orvo_platform::log_text(value.get_ref<const std::string&>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      // Unsigned values are read as u128 and printed with to_decimal, so values above INT64_MAX
      // are shown as written.
      return fmt::format("integer `{}`", orvochain_core::to_decimal(value.get<orvochain_core::u128>()));
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

ReadResult read_record(const Json& value, std::string_view record_name, std::span<const FieldRule> fields) {
  if (value.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    // Keys come in ascending order, the order the value keeps them in.
    for (const auto& [key, field_value] : value.items()) {
      // A linear scan: a key matching no rule is skipped, and if two rules share a name only the
      // first is read. A failing read ends the whole record with that read's error.
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != key) continue;
        if (auto r = fields[i].read(field_value); !r) return r;
        seen[i] = true;
        break;
      }
    }
    // Absent optional and defaulted fields are never read, so their destinations keep whatever the
    // caller set beforehand.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && fields[i].presence == Presence::required) {
        return std::unexpected(fmt::format("missing field `{}`", fields[i].name));
      }
    }
    return {};
  }
  if (value.is_array()) {
    const std::size_t n = value.size();
    if (n > fields.size()) return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", n));
    // Elements map to rules by position, and past the array's end only defaulted rules may remain.
    // With rules [required, optional, defaulted], two elements pass, but one element fails at the
    // optional rule with "invalid length 1, expected ... with 3 elements".
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= n) {
        if (fields[i].presence == Presence::defaulted) continue;
        return std::unexpected(
            fmt::format("invalid length {}, expected {} with {} elements", n, record_name, fields.size()));
      }
      if (auto r = fields[i].read(value[i]); !r) return r;
    }
    return {};
  }
  return std::unexpected(fmt::format("invalid type: {}, expected {}", describe_json(value), record_name));
}

// Refusing duplicate keys here means read_record's key loop never reads one field twice from text.
orvochain_core::JsonParseOptions record_parse_options() { return {.max_depth = 128, .reject_duplicate_keys = true}; }

ReadResult read_record_text(std::string_view text, const std::function<ReadResult(const Json&)>& read) {
  auto parsed = orvochain_core::parse_json(text, record_parse_options());
  if (!parsed) return std::unexpected(parsed.error());
  return read(*parsed);
}

std::expected<std::string, std::string> read_text(const Json& v) {
  if (!v.is_string()) return std::unexpected(fmt::format("invalid type: {}, expected a string", describe_json(v)));
  return v.get<std::string>();
}

std::expected<bool, std::string> read_bool(const Json& v) {
  if (!v.is_boolean()) return std::unexpected(fmt::format("invalid type: {}, expected a boolean", describe_json(v)));
  return v.get<bool>();
}

// Accepts either integer representation the parser may hold, while any other kind is a type error.
// With max 65535, both 70000 and -1 give "invalid value".
std::expected<std::uint64_t, std::string> read_unsigned(const Json& v, std::uint64_t max, std::string_view type_name) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<orvochain_core::u128>();
    if (n <= max) return static_cast<std::uint64_t>(n);
    return std::unexpected(fmt::format("invalid value: {}, expected {}", describe_json(v), type_name));
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n >= 0 && static_cast<std::uint64_t>(n) <= max) return static_cast<std::uint64_t>(n);
    return std::unexpected(fmt::format("invalid value: {}, expected {}", describe_json(v), type_name));
  }
  return std::unexpected(fmt::format("invalid type: {}, expected {}", describe_json(v), type_name));
}

std::expected<std::int64_t, std::string> read_i64(const Json& v) {
  // is_number_integer is also true for unsigned values, so those go to the range check below:
  // 9223372036854775808 exceeds INT64_MAX and fails.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto n = v.get<orvochain_core::u128>();
    if (n <= static_cast<orvochain_core::u128>(INT64_MAX)) return static_cast<std::int64_t>(n);
    return std::unexpected(fmt::format("invalid value: {}, expected i64", describe_json(v)));
  }
  return std::unexpected(fmt::format("invalid type: {}, expected i64", describe_json(v)));
}

std::expected<std::vector<std::string>, std::string> read_text_list(const Json& v) {
  if (!v.is_array()) return std::unexpected(fmt::format("invalid type: {}, expected a sequence", describe_json(v)));
  std::vector<std::string> out;
  out.reserve(v.size());
  // The first element that is not a string fails the whole list with that element's message, and
  // no index is added.
  for (const auto& item : v) {
    auto s = read_text(item);
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace orvochain_fullnode_wallet::detail
