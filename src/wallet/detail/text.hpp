// Text checks of the wallet store: UTF-8 validity, Unicode trimming, and the quoted
// form of a path in log lines.
#pragma once

#include <string>
#include <string_view>

namespace orvochain_fullnode_wallet::wallet_manager::detail {

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool is_utf8(std::string_view text);

// Drops Unicode white space (the White_Space property) at both ends of valid UTF-8.
[[nodiscard]] std::string_view trim_unicode_whitespace(std::string_view text);

// The text in double quotes with backslash, quote and control characters escaped,
// as a quoted string literal: the form log lines give a file path in.
[[nodiscard]] std::string quoted(std::string_view text);

}  // namespace orvochain_fullnode_wallet::wallet_manager::detail
