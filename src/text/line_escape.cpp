#include "text/line_escape.hpp"

#include "text/utf8.hpp"

namespace orvo_text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr unsigned kIllFormed = 0xFFFD;

// The next place at or after byte `from` where escaping changes the text: the
// bytes it covers and the character found there (kIllFormed for bytes that
// are no UTF-8); `at` is the text's size when there is none.
struct Change {
  std::size_t at = 0;
  std::size_t length = 0;
  unsigned code = 0;
};

Change next_change(std::string_view text, std::size_t i, LineEscape how) {
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {  // printable ASCII, by far the most common
      if (how.quoting && (c == '"' || c == '\\')) return {i, 1, c};
      ++i;
      continue;
    }
    if (c < 0x80) {  // C0 or DEL
      if ((c == '\t' && how.keep_tabs) || (c == '\n' && how.keep_line_feeds)) {
        ++i;
        continue;
      }
      return {i, 1, c};
    }
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0) return {i, utf8_ill_formed_length(text, i), kIllFormed};
    const auto second = static_cast<unsigned char>(text[i + 1]);
    // C1 (U+0080 to U+009F): C2 followed by 80 to 9F.
    if (c == 0xC2 && second <= 0x9F) return {i, 2, second};
    // U+2028 and U+2029: E2 80 A8 and E2 80 A9.
    if (c == 0xE2 && second == 0x80) {
      const auto third = static_cast<unsigned char>(text[i + 2]);
      if (third == 0xA8) return {i, 3, 0x2028};
      if (third == 0xA9) return {i, 3, 0x2029};
    }
    i += length;
  }
  return {text.size(), 0, 0};
}

void append_change(std::string& out, unsigned code) {
  switch (code) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case kIllFormed: out += kReplacement; return;
    default: break;
  }
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  out += kHex[(code >> 12) & 0xF];
  out += kHex[(code >> 8) & 0xF];
  out += kHex[(code >> 4) & 0xF];
  out += kHex[code & 0xF];
}

}  // namespace

void append_escaped(std::string& out, std::string_view text, LineEscape how) {
  std::size_t from = 0;
  for (;;) {
    const Change change = next_change(text, from, how);
    out.append(text.substr(from, change.at - from));
    if (change.at == text.size()) return;
    append_change(out, change.code);
    from = change.at + change.length;
  }
}

std::string escaped(std::string_view text, LineEscape how) {
  std::string out;
  out.reserve(text.size() + 8);
  append_escaped(out, text, how);
  return out;
}

bool is_left_as_is(std::string_view text, LineEscape how) { return next_change(text, 0, how).at == text.size(); }

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  append_escaped(out, text, {.quoting = true});
  out += '"';
  return out;
}

}  // namespace orvo_text
