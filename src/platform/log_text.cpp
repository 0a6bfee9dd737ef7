/*
 * Cuts outside text to at most max_bytes bytes, escapes it by the program's line rule, quoted or
 * bare, and adds "..." when something was cut.
 */
#include "platform/log_text.hpp"

#include "text/line_escape.hpp"

namespace orvo_platform {

std::string log_text(std::string_view text, std::size_t max_bytes) {
  // The cut is by bytes: a 250-byte text with the default 200 keeps its first 200 and gains "...".
  std::string out = orvo_text::quoted(text.substr(0, max_bytes));
  if (text.size() > max_bytes) out += "...";
  return out;
}

std::string log_text_unquoted(std::string_view text, std::size_t max_bytes) {
  const std::string_view kept = text.substr(0, max_bytes);
  std::string out;
  out.reserve(kept.size() + 3);
  orvo_text::append_escaped(out, kept, {});
  if (text.size() > max_bytes) out += "...";
  return out;
}

}  // namespace orvo_platform
