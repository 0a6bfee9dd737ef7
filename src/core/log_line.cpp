/*
 * Writes kept log lines under one target, checking each line's level against that target before
 * writing it.
 */
#include "core/log_line.hpp"

namespace orvochain_core {

void write_lines(std::string_view target, std::span<const LogLine> lines) {
  for (const auto& line : lines) {
    if (orvo_log::enabled(line.level, target)) orvo_log::write(line.level, target, line.text);
  }
}

}  // namespace orvochain_core
