/*
 * Forwards both log-text forms to the platform's quoting and escaping helpers, passing the byte
 * bound on unchanged.
 */
#include "core/log_text.hpp"

#include "platform/log_text.hpp"

namespace orvochain_core {

std::string log_text(std::string_view text, std::size_t max_bytes) { return orvo_log::quoted_text(text, max_bytes); }

std::string log_text_unquoted(std::string_view text, std::size_t max_bytes) {
  return orvo_log::escaped_text(text, max_bytes);
}

}  // namespace orvochain_core
