#include "core/json.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

namespace orvochain_core {
namespace {

// Builds the value itself instead of using the library's DOM parser, so that it
// can bound the nesting, refuse duplicate keys and keep big integers exact.
class Builder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit Builder(const JsonParseOptions& options) : options_(options) {}

  bool null() { return place(Json(nullptr)); }
  bool boolean(bool v) { return place(Json(v)); }
  bool number_integer(number_integer_t v) { return place(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return place(Json(v)); }
  bool number_float(number_float_t v, const string_t& raw) {
    // The lexer falls back to a double for integers past 64 bits; read those exactly.
    if (!raw.empty() && raw.find_first_not_of("0123456789") == string_t::npos) {
      if (auto exact = parse_decimal_u128(raw)) return place(Json(*exact));
    }
    return place(Json(v));
  }
  bool string(string_t& v) { return place(Json(std::move(v))); }
  bool binary(binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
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

  bool place(Json&& v) { return insert(std::move(v)) != nullptr; }

  Json* insert(Json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json* parent = stack_.back();
    if (parent->is_array()) {
      auto& arr = parent->get_ref<Json::array_t&>();
      arr.push_back(std::move(v));
      return &arr.back();
    }
    auto& obj = parent->get_ref<Json::object_t&>();
    auto [it, inserted] = obj.insert_or_assign(std::move(key_), std::move(v));
    return &it->second;
  }

  bool open(Json&& container) {
    if (stack_.size() >= options_.max_depth) {
      return fail(fmt::format("nesting deeper than {} levels", options_.max_depth));
    }
    if (options_.duplicate_keys != nullptr && !stack_.empty()) {
      const Json* parent = stack_.back();
      segments_.push_back(parent->is_array() ? std::to_string(parent->size()) : key_);
    }
    // Containers reached from the stack never move: std::map nodes are stable, and
    // a parent array only grows again after this child has been closed.
    stack_.push_back(insert(std::move(container)));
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
