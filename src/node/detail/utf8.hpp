// UTF-8 validity (RFC 3629: no overlongs, no surrogates, at most U+10FFFF).
#pragma once

#include <string_view>

namespace orvochain_fullnode_wallet::detail {

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

}  // namespace orvochain_fullnode_wallet::detail
