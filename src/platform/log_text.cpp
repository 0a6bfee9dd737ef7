#include "platform/log_text.hpp"

#include "platform/utf8.hpp"

namespace orvo_platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// A C1 control (U+0080 to U+009F) is C2 followed by 80 to 9F.
bool is_c1_at(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

// How many bytes one U+FFFD stands for at byte `i`, where no well-formed
// sequence starts: the lead byte and the bytes after it that still fit its
// sequence, so that the byte that broke the sequence is read again on its own.
std::size_t ill_formed_length(std::string_view text, std::size_t i) {
  const Utf8Lead lead = utf8_lead(static_cast<unsigned char>(text[i]));
  if (lead.length < 2 || i + 1 >= text.size()) return 1;
  const auto second = static_cast<unsigned char>(text[i + 1]);
  if (second < lead.low || second > lead.high) return 1;
  std::size_t length = 2;
  while (length < lead.length && i + length < text.size() &&
         is_utf8_continuation(static_cast<unsigned char>(text[i + length]))) {
    ++length;
  }
  return length;
}

void append_escaped_control(std::string& out, unsigned code) {
  switch (code) {
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out += kHex[code >> 4];
  out += kHex[code & 0xF];
}

// Appends `text` escaped; `quoting` also escapes quotes and backslashes.
void append_escaped(std::string& out, std::string_view text, bool quoting) {
  std::size_t plain_from = 0;  // start of the run of bytes copied as they are
  std::size_t i = 0;
  auto flush = [&] { out.append(text.substr(plain_from, i - plain_from)); };
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      if (quoting && (c == '"' || c == '\\')) {
        flush();
        out += '\\';
        out += static_cast<char>(c);
        plain_from = ++i;
        continue;
      }
      ++i;
      continue;
    }
    if (c < 0x80) {  // C0 or DEL
      flush();
      append_escaped_control(out, c);
      plain_from = ++i;
      continue;
    }
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0) {
      flush();
      out += kReplacement;
      i += ill_formed_length(text, i);
      plain_from = i;
    } else if (is_c1_at(text, i)) {
      flush();
      append_escaped_control(out, static_cast<unsigned char>(text[i + 1]));
      i += length;
      plain_from = i;
    } else {
      i += length;
    }
  }
  flush();
}

}  // namespace

std::string log_text(std::string_view text, std::size_t max_bytes) {
  const std::string_view kept = text.substr(0, max_bytes);
  std::string out;
  out.reserve(kept.size() + 5);
  out += '"';
  append_escaped(out, kept, /*quoting=*/true);
  out += '"';
  if (text.size() > max_bytes) out += "...";
  return out;
}

std::string log_text_unquoted(std::string_view text, std::size_t max_bytes) {
  const std::string_view kept = text.substr(0, max_bytes);
  std::string out;
  out.reserve(kept.size() + 3);
  append_escaped(out, kept, /*quoting=*/false);
  if (text.size() > max_bytes) out += "...";
  return out;
}

bool is_one_line_text(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0 || is_c1_at(text, i)) return false;
    i += length;
  }
  return true;
}

}  // namespace orvo_platform
