// Typed readers for the small JSON records the node receives from outside
// (registry, static list, echo service, peer cache, JSON-RPC replies).
//
// They behave alike: a record is a JSON object read by key (unknown keys are
// skipped, the same key twice is refused by the text parser, a missing required
// key fails), or a JSON array of its values in declaration order, where trailing
// fields with a default may be left off. Messages name what was found and what
// was expected ("invalid type: string \"x\", expected struct CachedPeers").
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace orvochain_fullnode_wallet::detail {

using orvochain_core::Json;
using ReadResult = std::expected<void, std::string>;

enum class Presence {
  required,   // key must be present; array element must be present
  optional,   // missing key reads as absent; array element must be present (null for absent)
  defaulted,  // missing key or trailing array element reads as the default
};

struct FieldRule {
  std::string_view name;
  Presence presence;
  // Reads the value into the caller's record. Optional fields treat null as absent.
  std::function<ReadResult(const Json&)> read;
};

// `record_name` is the name used in messages, e.g. "struct CachedPeers".
[[nodiscard]] ReadResult read_record(const Json& value, std::string_view record_name,
                                     std::span<const FieldRule> fields);

// How a record's text is parsed: nesting bounded, the same key twice refused.
[[nodiscard]] orvochain_core::JsonParseOptions record_parse_options();

// Parses `text` as one JSON value with record_parse_options(), then hands it to `read`.
[[nodiscard]] ReadResult read_record_text(std::string_view text, const std::function<ReadResult(const Json&)>& read);

// "string \"x\"", "integer `5`", "floating point `1.5`", "map", "sequence", "null", ...
// A string is shown as outside text in a line: escaped, and cut after 200 bytes.
[[nodiscard]] std::string describe_json(const Json& value);

// Field forms.
[[nodiscard]] std::expected<std::string, std::string> read_text(const Json& v);
[[nodiscard]] std::expected<bool, std::string> read_bool(const Json& v);
[[nodiscard]] std::expected<std::uint64_t, std::string> read_unsigned(const Json& v, std::uint64_t max,
                                                                      std::string_view type_name);
[[nodiscard]] std::expected<std::int64_t, std::string> read_i64(const Json& v);
[[nodiscard]] std::expected<std::vector<std::string>, std::string> read_text_list(const Json& v);

// Adapters that store into a destination.
template <class T, class F>
[[nodiscard]] auto into(T& dest, F read) {
  return [&dest, read](const Json& v) -> ReadResult {
    auto r = read(v);
    if (!r) return std::unexpected(r.error());
    dest = std::move(*r);
    return {};
  };
}
template <class T, class F>
[[nodiscard]] auto into_optional(std::optional<T>& dest, F read) {
  return [&dest, read](const Json& v) -> ReadResult {
    if (v.is_null()) {
      dest.reset();
      return {};
    }
    auto r = read(v);
    if (!r) return std::unexpected(r.error());
    dest = std::move(*r);
    return {};
  };
}

}  // namespace orvochain_fullnode_wallet::detail
