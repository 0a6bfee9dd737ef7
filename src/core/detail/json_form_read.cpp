/*
 * Reads single JSON values into exact integer widths, text, byte lists, times and unit-variant
 * indexes. Each failure returns a ReadError whose message names what was found (kind_text) and
 * what was expected. The unsigned readers share one range check. byte_list records the failing
 * element's index through under_index, and callers extend that with field names to build a path.
 */
#include "core/detail/json_form_read.hpp"

#include <fmt/format.h>

#include <limits>

#include "core/amount.hpp"
#include "platform/log_text.hpp"

namespace orvochain_core::json_read {

namespace {
constexpr std::string_view kRfc3339 = "an RFC 3339 formatted date and time string";

// Whole, non-negative, within `max`; `width` names the expectation ("u64").
Read<u128> unsigned_of_width(const Json& v, u128 max, std::string_view width) {
  // Unsigned JSON numbers are read as u128, so any value the parser holds fits before the
  // comparison with max. For example, 256 against u8's max of 255 gives "invalid value: integer
  // `256`, expected u8".
  if (v.is_number_unsigned()) {
    const u128 n = v.get<u128>();
    if (n > max) return std::unexpected(ReadError{fmt::format("invalid value: {}, expected {}", kind_text(v), width), {}});
    return n;
  }
  if (v.is_number_integer()) {  // signed: only negative integers land here
    const std::int64_t n = v.get<std::int64_t>();
    // A negative number such as -1 gets an invalid value message naming "integer `-1`", not an
    // invalid type message.
    if (n < 0) return std::unexpected(ReadError{fmt::format("invalid value: {}, expected {}", kind_text(v), width), {}});
    if (static_cast<u128>(n) > max) {
      return std::unexpected(ReadError{fmt::format("invalid value: {}, expected {}", kind_text(v), width), {}});
    }
    return static_cast<u128>(n);
  }
  // Floats, strings and every other kind give an invalid type error, so 1.0 is refused even though
  // it is whole.
  return std::unexpected(invalid_type(v, width));
}
}  // namespace

std::string kind_text(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", to_decimal(v.get<u128>()));
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    // The value may be anything a peer sent: escaped and cut, as outside text in a line.
    case Json::value_t::string: return "string " + orvo_platform::log_text(v.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unsupported value";
  }
}

ReadError invalid_type(const Json& found, std::string_view expected) {
  return ReadError{fmt::format("invalid type: {}, expected {}", kind_text(found), expected), {}};
}

Read<std::uint8_t> u8(const Json& v) {
  auto r = unsigned_of_width(v, 255, "u8");
  if (!r) return std::unexpected(std::move(r.error()));
  return static_cast<std::uint8_t>(*r);
}

Read<std::uint64_t> u64(const Json& v) {
  auto r = unsigned_of_width(v, std::numeric_limits<std::uint64_t>::max(), "u64");
  if (!r) return std::unexpected(std::move(r.error()));
  return static_cast<std::uint64_t>(*r);
}

Read<u128> u128_value(const Json& v) { return unsigned_of_width(v, kU128Max, "u128"); }

Read<std::int64_t> i64(const Json& v) {
  // is_number_integer() also holds for unsigned values, so test those first.
  if (v.is_number_unsigned()) {
    const u128 n = v.get<u128>();
    // Unsigned values above 2^63 - 1 do not fit an i64 and are refused with an invalid value
    // message.
    if (n > static_cast<u128>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(ReadError{fmt::format("invalid value: {}, expected i64", kind_text(v)), {}});
    }
    return static_cast<std::int64_t>(n);
  }
  // Signed values always fit, so they pass through unchanged.
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::unexpected(invalid_type(v, "i64"));
}

Read<std::string> text(const Json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Read<std::vector<std::uint8_t>> byte_list(const Json& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<std::uint8_t> out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    auto b = u8(v[i]);
    // The element's index is prepended to the path, so a bad fourth byte is reported at `[3]`.
    if (!b) return std::unexpected(std::move(b.error().under_index(i)));
    out.push_back(*b);
  }
  return out;
}

Read<UtcTime> time(const Json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, kRfc3339));
  auto t = UtcTime::parse_rfc3339(v.get_ref<const std::string&>());
  // The time parser's own message is passed through with an empty path.
  if (!t) return std::unexpected(ReadError{std::move(t).error(), {}});
  return *t;
}

Read<std::uint32_t> variant(const Json& v, std::span<const std::string_view> names) {
  // Returns the position of the first equal name. With no match, every name is listed in
  // backticks, comma separated.
  auto by_name = [&](const std::string& name) -> Read<std::uint32_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return static_cast<std::uint32_t>(i);
    }
    std::string listed;
    for (std::size_t i = 0; i < names.size(); ++i) listed += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
    return std::unexpected(ReadError{fmt::format("unknown variant `{}`, expected one of {}", name, listed), {}});
  };
  if (v.is_string()) return by_name(v.get_ref<const std::string&>());
  if (v.is_object()) {
    // The object form of a unit variant must have exactly one key, so {} or two keys are refused
    // before any name is looked up.
    if (v.size() != 1) return std::unexpected(ReadError{"invalid value: map, expected map with a single key", {}});
    const auto it = v.begin();
    const Json& payload = it.value();
    auto index = by_name(it.key());
    if (!index) return index;
    // The name is checked before the payload, so an unknown name is reported even when the payload
    // is also not null.
    if (!payload.is_null()) return std::unexpected(invalid_type(payload, "unit variant"));
    return index;
  }
  return std::unexpected(invalid_type(v, "string or map"));
}

}  // namespace orvochain_core::json_read
