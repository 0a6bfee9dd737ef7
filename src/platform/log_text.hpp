// Text from outside (peers, registries, requests, files, the user) as it may
// appear in a log record or an output line: control characters (C0, DEL and
// C1) escaped as in JSON, so no line can be forged and no terminal steered,
// invalid UTF-8 replaced, and shortened, so one line stays small. The one
// escaper of the program: log records and the output-line writer both use it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvo_platform {

// The first `max_bytes` bytes of the text as a JSON string (invalid UTF-8
// replaced by U+FFFD), followed by "..." when the text was longer. DEL and the
// C1 controls are escaped too (`\u007f`, `\u009b`).
[[nodiscard]] std::string log_text(std::string_view text, std::size_t max_bytes = 200);

// The same without the quotes, for a fixed text that carries outside words in
// its own place (such as "RPC error {}: {}"): control characters escaped,
// invalid UTF-8 replaced, "..." after a text that was longer, and plain
// printable text, quotes and backslashes included, left as it is.
[[nodiscard]] std::string log_text_unquoted(std::string_view text, std::size_t max_bytes = 200);

// True when the text, written as it is, stays on one line and cannot steer a
// terminal: valid UTF-8 without control characters (C0, DEL, C1), tabs aside.
[[nodiscard]] bool is_one_line_text(std::string_view text);

}  // namespace orvo_platform
