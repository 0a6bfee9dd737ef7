/*
 * Renders a JSON value in the debug notation used by log lines. append walks the value
 * recursively, writing each object member as a quoted key and its value, each array element in
 * order, strings through debug_quote, and everything else as Number with its compact JSON text.
 * json_debug only starts that walk on an empty string.
 */
#include "wallet/nft_manager_json_debug.hpp"

#include <fmt/format.h>

#include "crypto/error.hpp"

namespace orvochain_fullnode_wallet::nft_manager {
namespace {

void append(std::string& out, const orvochain_core::Json& value) {
  using orvochain_crypto::debug_quote;
  switch (value.type()) {
    case orvochain_core::Json::value_t::object: {
      out += "Object {";
      bool first = true;
      // Recursion depth follows the nesting depth of the value, one call per level.
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ", ";
        first = false;
        out += debug_quote(key);
        out += ": ";
        append(out, member);
      }
      out += '}';
      return;
    }
    case orvochain_core::Json::value_t::array: {
      out += "Array [";
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ", ";
        first = false;
        append(out, element);
      }
      out += ']';
      return;
    }
    case orvochain_core::Json::value_t::string:
      out += fmt::format("String({})", debug_quote(value.get_ref<const std::string&>()));
      return;
    case orvochain_core::Json::value_t::boolean:
      out += value.get<bool>() ? "Bool(true)" : "Bool(false)";
      return;
    case orvochain_core::Json::value_t::null:
      out += "Null";
      return;
    // Any type not handled above ends up here, so it is shown as Number whatever its kind.
    default:
      // Numbers keep their JSON text (exact for 128-bit integers).
      out += fmt::format("Number({})", orvochain_core::dump_compact(value));
      return;
  }
}

}  // namespace

std::string json_debug(const orvochain_core::Json& value) {
  std::string out;
  append(out, value);
  return out;
}

}  // namespace orvochain_fullnode_wallet::nft_manager
