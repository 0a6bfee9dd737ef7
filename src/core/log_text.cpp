#include "core/log_text.hpp"

#include "core/json.hpp"

namespace orvochain_core {

std::string log_text(std::string_view text, std::size_t max_bytes) {
  std::string out = dump_compact(Json(std::string(text.substr(0, max_bytes))));
  if (text.size() > max_bytes) out += "...";
  return out;
}

}  // namespace orvochain_core
