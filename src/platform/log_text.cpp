#include "platform/log_text.hpp"

#include <nlohmann/json.hpp>

#include "platform/utf8.hpp"

namespace orvo_log {

std::string quoted_text(std::string_view text, std::size_t max_bytes) {
  std::string out = nlohmann::json(std::string(text.substr(0, max_bytes)))
                        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > max_bytes) out += "...";
  return out;
}

namespace {

// Valid UTF-8 without control characters (tabs allowed when asked).
bool is_clean(std::string_view text, bool tabs_allowed) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && !(tabs_allowed && c == '\t')) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = orvo_platform::utf8_sequence_length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace

std::string escaped_text(std::string_view text, std::size_t max_bytes) {
  const std::string_view kept = text.substr(0, max_bytes);
  std::string out;
  if (is_clean(kept, /*tabs_allowed=*/false)) {
    // Nothing to escape or replace (the common case: an address, a name).
    out.assign(kept);
  } else {
    const std::string quoted = quoted_text(kept, max_bytes);
    // Undo the escapes that only quoting needs; those of control characters stay.
    out.reserve(quoted.size());
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
      if (quoted[i] == '\\') {
        const bool quoting_only = quoted[i + 1] == '"' || quoted[i + 1] == '\\';
        if (!quoting_only) out += '\\';  // the escape of a control character stays
        ++i;
      }
      out += quoted[i];
    }
  }
  if (text.size() > max_bytes) out += "...";
  return out;
}

bool is_one_line_text(std::string_view text) { return is_clean(text, /*tabs_allowed=*/true); }

}  // namespace orvo_log
