// The one JSON value type of the system and its non-throwing reader and writers.
//
// Objects keep their keys in ascending byte order (std::map), so every reply and
// file the system builds as a generic value comes out with sorted keys.
// Unsigned integers are 128 bits wide: amounts up to 2^128 - 1 are read and
// written exactly as plain JSON integers.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/amount.hpp"

namespace orvochain_core {

using Json = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t, u128, double>;

// A key that occurred twice in one object: the object's JSON pointer ("" for the
// top level, "/result/3" for the fourth element of the top-level "result"; only
// its first kMaxDuplicatePathBytes bytes, give or take an escape) and the key.
inline constexpr std::size_t kMaxDuplicatePathBytes = 256;
struct JsonDuplicateKey {
  std::string path;
  std::string key;
};

// The memory a document may take while it is built: its values, the storage
// of its arrays and objects and the buffers of its texts, as the allocator
// hands them out (core/memory_size.hpp). Reading stops once `limit` would be
// passed, so a short text that would become a large document (empty arrays
// take about 16 times their text) is refused early.
struct JsonMemory {
  std::size_t limit = SIZE_MAX;  // in
  std::size_t taken = 0;         // out: what the document took, up to where reading stopped
  bool exceeded = false;         // out: reading stopped at `limit`
};

struct JsonParseOptions {
  std::size_t max_depth = 128;         // nesting of arrays and objects
  bool reject_duplicate_keys = false;  // typed records refuse them; generic values keep the last
  // When set (and duplicates are not refused), every duplicate key is listed
  // here, so a reader can refuse exactly the records that hold one.
  std::vector<JsonDuplicateKey>* duplicate_keys = nullptr;
  // When set, the document's memory is counted there and bounded by its limit.
  JsonMemory* memory = nullptr;
};

// Parses one complete JSON text (only space, tab, LF and CR around it; a NUL
// byte anywhere or a leading byte-order mark is a failure). Never throws.
// Integers that fit 128 bits are exact unsigned numbers, negative integers that
// fit 64 bits are signed numbers; everything else numeric is a double.
// The error text names the position and the reason.
[[nodiscard]] std::expected<Json, std::string> parse_json(std::string_view text, JsonParseOptions options = {});

// Compact text (no blanks), as in RPC replies and request bodies.
[[nodiscard]] std::string dump_compact(const Json& value);
// Two-space indented text, as in the JSON files the system writes.
[[nodiscard]] std::string dump_pretty(const Json& value);

// Reads an unsigned integer of the given maximum from a value: empty for any
// other type, a negative number, "-0" or a value above `max`.
[[nodiscard]] std::optional<u128> json_unsigned(const Json& value, u128 max = kU128Max);

}  // namespace orvochain_core
