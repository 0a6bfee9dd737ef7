/*
 * Checks whether the bytes parse as a scalable font with at least one glyph. It opens them in a
 * throwaway FreeType library and face and frees both before returning. Any failure gives false.
 */
#include "gui/detail/font_probe.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace orvochain_fullnode_wallet::gui::detail {

bool is_scalable_font(std::string_view bytes) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face face = nullptr;
  bool usable = false;
  // FreeType reads the bytes in place, so they need to live only until the face is freed below.
  if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()),
                         0, &face) == 0) {
    usable = FT_IS_SCALABLE(face) && face->num_glyphs > 0;
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return usable;
}

}  // namespace orvochain_fullnode_wallet::gui::detail
