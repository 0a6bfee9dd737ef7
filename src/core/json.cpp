#include "core/json.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "core/memory_size.hpp"

namespace orvochain_core {
namespace {

// A node of an object's map: the tree's links and colour, then the key and the value.
constexpr std::size_t kObjectNodeBytes = 4 * sizeof(void*) + sizeof(Json::object_t::value_type);

// Builds the value itself instead of using the library's DOM parser, so that it
// can bound the nesting and the memory, refuse duplicate keys and keep big
// integers exact.
class Builder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit Builder(const JsonParseOptions& options) : options_(options) {}

  bool null() { return place(Json(nullptr), 0); }
  bool boolean(bool v) { return place(Json(v), 0); }
  bool number_integer(number_integer_t v) { return place(Json(v), 0); }
  bool number_unsigned(number_unsigned_t v) { return place(Json(v), 0); }
  bool number_float(number_float_t v, const string_t& raw) {
    // The lexer falls back to a double for integers past 64 bits; read those exactly.
    if (!raw.empty() && raw.find_first_not_of("0123456789") == string_t::npos) {
      if (auto exact = parse_decimal_u128(raw)) return place(Json(*exact), 0);
    }
    return place(Json(v), 0);
  }
  // The value holds its text in an object of its own, and the lexer's buffer
  // (with the capacity it grew to) moves in.
  bool string(string_t& v) {
    const std::size_t own = heap_bytes(sizeof(string_t)) + heap_bytes_of(v);
    return place(Json(std::move(v)), own);
  }
  bool binary(binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Json::object(), heap_bytes(sizeof(Json::object_t))); }
  bool start_array(std::size_t) { return open(Json::array(), heap_bytes(sizeof(Json::array_t))); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    if (stack_.back()->contains(k)) {
      if (options_.reject_duplicate_keys) return fail(fmt::format("duplicate key \"{}\"", k));
      if (options_.duplicate_keys != nullptr) options_.duplicate_keys->push_back({pointer(), k});
    }
    key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (error_.empty()) error_ = ex.what();
    return false;
  }

  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // `own`: what the value holds beyond its place in its parent.
  bool place(Json&& v, std::size_t own) { return insert(std::move(v), own) != nullptr; }

  // Null when the memory would pass its limit: then nothing is inserted.
  Json* insert(Json&& v, std::size_t own) {
    if (stack_.empty()) {
      if (!take(own)) return nullptr;
      root_ = std::move(v);
      return &root_;
    }
    Json* parent = stack_.back();
    if (parent->is_array()) {
      auto& arr = parent->get_ref<Json::array_t&>();
      // Counted before the array grows (libstdc++ doubles it), so a long
      // array stops before its storage passes the limit.
      std::size_t growth = 0;
      if (arr.size() == arr.capacity()) {
        const std::size_t grown = arr.empty() ? 1 : 2 * arr.capacity();
        growth = heap_bytes(grown * sizeof(Json)) - heap_bytes(arr.capacity() * sizeof(Json));
      }
      if (!take(own + growth)) return nullptr;
      arr.push_back(std::move(v));
      return &arr.back();
    }
    // A value that replaces a duplicate's keeps its node: counted again, never less.
    if (!take(own + heap_bytes(kObjectNodeBytes) + heap_bytes_of(key_))) return nullptr;
    auto& obj = parent->get_ref<Json::object_t&>();
    auto [it, inserted] = obj.insert_or_assign(std::move(key_), std::move(v));
    return &it->second;
  }

  // Counts `bytes` more of the document's memory; false past the limit.
  bool take(std::size_t bytes) {
    JsonMemory* memory = options_.memory;
    if (memory == nullptr) return true;
    memory->taken = bytes > SIZE_MAX - memory->taken ? SIZE_MAX : memory->taken + bytes;
    if (memory->taken <= memory->limit) return true;
    memory->exceeded = true;
    return fail(fmt::format("the document would take more than {} bytes of memory", memory->limit));
  }

  bool open(Json&& container, std::size_t own) {
    if (stack_.size() >= options_.max_depth) {
      return fail(fmt::format("nesting deeper than {} levels", options_.max_depth));
    }
    if (options_.duplicate_keys != nullptr && !stack_.empty()) {
      const Json* parent = stack_.back();
      segments_.push_back(parent->is_array() ? std::to_string(parent->size()) : key_);
    }
    // Containers reached from the stack never move: std::map nodes are stable, and
    // a parent array only grows again after this child has been closed.
    Json* placed = insert(std::move(container), own);
    if (placed == nullptr) return false;
    stack_.push_back(placed);
    return true;
  }

  bool close() {
    stack_.pop_back();
    if (options_.duplicate_keys != nullptr && !segments_.empty() && segments_.size() >= stack_.size()) {
      segments_.pop_back();
    }
    return true;
  }

  // The JSON pointer of the innermost open container (RFC 6901 escapes), cut
  // after kMaxDuplicatePathBytes: each duplicate gets its own copy, and a text
  // full of duplicates below long keys must not make it cost their product.
  std::string pointer() const {
    std::string out;
    for (const auto& segment : segments_) {
      if (out.size() >= kMaxDuplicatePathBytes) break;
      out.push_back('/');
      for (const char c : segment) {
        if (out.size() >= kMaxDuplicatePathBytes) break;
        if (c == '~') {
          out += "~0";
        } else if (c == '/') {
          out += "~1";
        } else {
          out.push_back(c);
        }
      }
    }
    return out;
  }

  const JsonParseOptions& options_;
  Json root_;
  std::vector<Json*> stack_;
  std::vector<std::string> segments_;  // path of each open container below the root (duplicate_keys only)
  std::string key_;
  std::string error_;
};

}  // namespace

std::expected<Json, std::string> parse_json(std::string_view text, JsonParseOptions options) {
  // The library's reader stops at a NUL byte as if the text ended there, and
  // skips a leading byte-order mark; neither is white space around a value.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return std::unexpected(fmt::format("NUL byte at offset {}", nul));
  }
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("byte-order mark before the value"));
  Builder builder(options);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!ok) return std::unexpected(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  return builder.take();
}

std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string dump_pretty(const Json& value) {
  return value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::optional<u128> json_unsigned(const Json& value, u128 max) {
  if (value.is_number_unsigned()) {
    auto v = value.get<u128>();
    if (v <= max) return v;
    return std::nullopt;
  }
  // Read text gives every non-negative integer as unsigned; a signed zero comes
  // only from "-0", and an unsigned value takes no minus sign.
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    if (v > 0 && static_cast<u128>(v) <= max) return static_cast<u128>(v);
  }
  return std::nullopt;
}

}  // namespace orvochain_core
