// The JSON reader under every option set: never throws, never crashes, and what
// it accepts prints and reads back to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool reject_duplicates : {false, true}) {
    auto value = orvochain_core::parse_json(text, {.reject_duplicate_keys = reject_duplicates});
    if (!value) continue;
    auto printed = orvochain_core::dump_compact(*value);
    auto again = orvochain_core::parse_json(printed);
    if (!again) std::abort();
    if (orvochain_core::dump_compact(*again) != printed) std::abort();
  }
  return 0;
}
