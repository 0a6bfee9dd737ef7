// UTF-8 handling of request text: bytes from the socket become text without ever
// failing, and the HTTP body is trimmed the way the framing requires.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvochain_fullnode_wallet::rpc {

// Decodes bytes as UTF-8, replacing each maximal ill-formed subsequence with
// U+FFFD (the Unicode "best practice" substitution), so the result is valid UTF-8.
[[nodiscard]] std::string decode_utf8_lossy(std::string_view bytes);

// Removes trailing NUL characters, then leading and trailing Unicode white space
// (the White_Space property), in that order. Expects valid UTF-8.
[[nodiscard]] std::string_view trim_request_body(std::string_view text);

// The longest prefix of at most `max_bytes` bytes that ends on a character
// boundary. Expects valid UTF-8.
[[nodiscard]] std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace orvochain_fullnode_wallet::rpc
