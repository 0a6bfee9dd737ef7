#include "core/log_text.hpp"

#include "core/json.hpp"

namespace orvochain_core {

std::string log_text(std::string_view text, std::size_t max_bytes) {
  std::string out = dump_compact(Json(std::string(text.substr(0, max_bytes))));
  if (text.size() > max_bytes) out += "...";
  return out;
}

std::string log_text_unquoted(std::string_view text, std::size_t max_bytes) {
  const std::string quoted = dump_compact(Json(std::string(text.substr(0, max_bytes))));
  // Undo the escapes that only quoting needs; those of control characters stay.
  std::string out;
  out.reserve(quoted.size());
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] == '\\') {
      const bool quoting_only = quoted[i + 1] == '"' || quoted[i + 1] == '\\';
      if (!quoting_only) out += '\\';  // the escape of a control character stays
      ++i;
    }
    out += quoted[i];
  }
  if (text.size() > max_bytes) out += "...";
  return out;
}

}  // namespace orvochain_core
