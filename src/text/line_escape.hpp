// How text is written inside a line (of the log, of standard output, of an
// error's debug text): the one escaping rule of the program. Control
// characters (C0, DEL, C1) and the line and paragraph separators U+2028 and
// U+2029 are escaped as JSON writes them (`\n`, `\u001b`, `\u009b`,
// `\u2028`), so that no text can start a line of its own or steer a
// terminal, and invalid UTF-8 is replaced by U+FFFD, one for each broken
// sequence. Everything else is copied as it is.
//
// What comes out holds no character the rule escapes: escaping it again
// (without quoting) changes nothing.
//
// Depends on nothing but the UTF-8 rule, so that every library can use it.
#pragma once

#include <string>
#include <string_view>

namespace orvo_text {

struct LineEscape {
  // Quotation marks and backslashes escaped too, as inside a quoted string.
  bool quoting = false;
  // Tabs left as they are: a tab cannot break a line or steer a terminal.
  bool keep_tabs = false;
  // Line feeds left as they are, for the program's own text of several lines.
  bool keep_line_feeds = false;
};

// Appends `text` to `out` escaped as `how` says.
void append_escaped(std::string& out, std::string_view text, LineEscape how);

// `text` escaped as `how` says.
[[nodiscard]] std::string escaped(std::string_view text, LineEscape how);

// True when escaping `text` as `how` says would leave it as it is.
[[nodiscard]] bool is_left_as_is(std::string_view text, LineEscape how);

// `text` as a quoted string: in quotation marks, with quotation marks and
// backslashes escaped as well ("a\"b\n").
[[nodiscard]] std::string quoted(std::string_view text);

}  // namespace orvo_text
