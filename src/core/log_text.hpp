// Text from outside (peers, registries, requests, files, the user) as it may
// appear in a log record or a line on standard output: quoted as a JSON string,
// so control characters are escaped and no line can be forged, and shortened,
// so one line stays small.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvochain_core {

// The first `max_bytes` bytes of the text as a JSON string (invalid UTF-8
// replaced), followed by "..." when the text was longer.
[[nodiscard]] std::string log_text(std::string_view text, std::size_t max_bytes = 200);

// The same without the quotes, for a fixed text that carries a peer's words in
// its own place (such as "RPC error {}: {}"): control characters escaped as in
// JSON, invalid UTF-8 replaced, "..." after a text that was longer, and plain
// printable text, quotes and backslashes included, left as it is.
[[nodiscard]] std::string log_text_unquoted(std::string_view text, std::size_t max_bytes = 200);

}  // namespace orvochain_core
