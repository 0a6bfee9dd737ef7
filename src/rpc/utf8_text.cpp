/*
 * Turns socket bytes into valid UTF-8, trims a request body and cuts text at a character boundary.
 * All three rest on the shared per-sequence UTF-8 rule, so they agree with the program's other
 * UTF-8 checks.
 */
#include "rpc/utf8_text.hpp"

#include "core/unicode_text.hpp"
#include "text/utf8.hpp"

#include <cstdint>

namespace orvochain_fullnode_wallet::rpc {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      out.push_back(static_cast<char>(b0));
      ++i;
      continue;
    }
    // When this returns 0, the ill-formed length skips only the lead and the bytes that still fit
    // its sequence, so the breaking byte is read again: E2 41 gives U+FFFD then 'A'.
    const std::size_t length = orvo_text::utf8_sequence_length(bytes, i);
    if (length != 0) {
      out.append(bytes.substr(i, length));
      i += length;
      continue;
    }
    out.append(kReplacement);
    i += orvo_text::utf8_ill_formed_length(bytes, i);
  }
  return out;
}

std::string_view trim_request_body(std::string_view text) {
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return orvochain_core::trim_white_space(text);
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // Steps back while the byte just past the prefix continues a character, so a cut character is
  // dropped whole: "aé" (61 C3 A9) with 2 bytes gives "a".
  std::size_t end = max_bytes;
  while (end > 0 && orvo_text::is_utf8_continuation(static_cast<unsigned char>(text[end]))) --end;
  return text.substr(0, end);
}

}  // namespace orvochain_fullnode_wallet::rpc
