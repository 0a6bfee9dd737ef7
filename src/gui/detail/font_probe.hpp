// A check of font file contents before they reach the toolkit's atlas builder,
// which stops the program on a file it cannot parse instead of reporting it.
#pragma once

#include <string_view>

namespace orvochain_fullnode_wallet::gui::detail {

// Whether `bytes` hold a font FreeType can open with scalable outlines.
[[nodiscard]] bool is_scalable_font(std::string_view bytes);

}  // namespace orvochain_fullnode_wallet::gui::detail
