// Field readers shared by the JSON forms of ledger and NFT records: exact
// types, widths and error texts in one place. Internal to orvo_core.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/time.hpp"

namespace orvochain_core::json_read {

// A failure with the path of the value that caused it ("transactions[0].amount").
struct ReadError {
  std::string message;
  std::string path;

  ReadError& under_field(std::string_view field) {
    path = path.empty() ? std::string(field) : path.front() == '[' ? std::string(field) + path
                                                                   : std::string(field) + "." + path;
    return *this;
  }
  ReadError& under_index(std::size_t i) {
    std::string seg = "[" + std::to_string(i) + "]";
    path = path.empty() ? seg : path.front() == '[' ? seg + path : seg + "." + path;
    return *this;
  }
  [[nodiscard]] std::string text() const { return path.empty() ? message : message + " at `" + path + "`"; }
};

template <class T>
using Read = std::expected<T, ReadError>;

// What was found, in the reader's words: "integer `5`", "floating point `1.5`",
// "string \"x\"", "boolean `true`", "null", "sequence", "map".
[[nodiscard]] std::string kind_text(const Json& v);

[[nodiscard]] ReadError invalid_type(const Json& found, std::string_view expected);

[[nodiscard]] Read<std::uint8_t> u8(const Json& v);
[[nodiscard]] Read<std::uint64_t> u64(const Json& v);
[[nodiscard]] Read<u128> u128_value(const Json& v);
[[nodiscard]] Read<std::int64_t> i64(const Json& v);
[[nodiscard]] Read<std::string> text(const Json& v);
[[nodiscard]] Read<std::vector<std::uint8_t>> byte_list(const Json& v);
[[nodiscard]] Read<UtcTime> time(const Json& v);
// A unit variant by name: "Name" or {"Name": null}; the index into `names`.
[[nodiscard]] Read<std::uint32_t> variant(const Json& v, std::span<const std::string_view> names);

// One field of a record: its key, whether it must be present, and how to read it.
template <class R>
struct Field {
  std::string_view name;
  bool required;
  Read<void> (*read)(const Json&, R&);
};

// Reads a record from an object (keys in ascending order, first failure wins,
// then the first missing required field) or from an array of all fields.
template <class R>
Read<R> record(const Json& v, std::string_view record_name, std::span<const Field<R>> fields) {
  R out{};
  if (v.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& key = it.key();
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != key) continue;
        if (auto r = fields[i].read(it.value(), out); !r) {
          return std::unexpected(std::move(r.error().under_field(key)));
        }
        seen[i] = true;
        break;
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required && !seen[i]) {
        return std::unexpected(ReadError{"missing field `" + std::string(fields[i].name) + "`", {}});
      }
    }
    return out;
  }
  if (v.is_array()) {
    const std::size_t n = v.size();
    if (n < fields.size()) {
      return std::unexpected(ReadError{"invalid length " + std::to_string(n) + ", expected " + std::string(record_name) +
                                           " with " + std::to_string(fields.size()) + " elements",
                                       {}});
    }
    if (n > fields.size()) {
      return std::unexpected(
          ReadError{"invalid length " + std::to_string(n) + ", expected fewer elements in array", {}});
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (auto r = fields[i].read(v[i], out); !r) return std::unexpected(std::move(r.error().under_index(i)));
    }
    return out;
  }
  return std::unexpected(invalid_type(v, record_name));
}

// A JSON array of records read by `read_one`.
template <class T>
Read<std::vector<T>> list(const Json& v, Read<T> (*read_one)(const Json&)) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());  // the array is already in memory; no count is taken on trust
  for (std::size_t i = 0; i < v.size(); ++i) {
    auto r = read_one(v[i]);
    if (!r) return std::unexpected(std::move(r.error().under_index(i)));
    out.push_back(std::move(*r));
  }
  return out;
}

// Null gives an absent value; anything else is read by `read_one`.
template <class T>
Read<std::optional<T>> optional(const Json& v, Read<T> (*read_one)(const Json&)) {
  if (v.is_null()) return std::optional<T>{};
  auto r = read_one(v);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::optional<T>(std::move(*r));
}

}  // namespace orvochain_core::json_read
