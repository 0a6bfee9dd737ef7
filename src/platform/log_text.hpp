// Text from outside (peers, registries, requests, files, the user) as a caller
// puts it into a log record or an output line: escaped by the program's one
// rule (text/line_escape.hpp: control characters, DEL, C1 and U+2028/U+2029
// escaped as in JSON, invalid UTF-8 replaced) and shortened, so one line stays
// small. The log and the output-line writer escape whatever they write by the
// same rule; what these give passes them unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvo_platform {

// The first `max_bytes` bytes of the text as a JSON string (invalid UTF-8
// replaced by U+FFFD), followed by "..." when the text was longer. DEL, the
// C1 controls and the line and paragraph separators are escaped too
// (`\u007f`, `\u009b`, `\u2028`).
[[nodiscard]] std::string log_text(std::string_view text, std::size_t max_bytes = 200);

// The same without the quotes, for a fixed text that carries outside words in
// its own place (such as "RPC error {}: {}"): control characters escaped,
// invalid UTF-8 replaced, "..." after a text that was longer, and plain
// printable text, quotes and backslashes included, left as it is.
[[nodiscard]] std::string log_text_unquoted(std::string_view text, std::size_t max_bytes = 200);

}  // namespace orvo_platform
