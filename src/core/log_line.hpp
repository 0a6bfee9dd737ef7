// A log line kept to be written later, when the lines of several steps must
// come out in an order other than the one the steps ran in.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/log.hpp"

namespace orvochain_core {

struct LogLine {
  orvo_log::Level level;
  std::string text;
};

template <class... Args>
void note(std::vector<LogLine>& lines, orvo_log::Level level, fmt::format_string<Args...> f, Args&&... args) {
  lines.push_back({level, fmt::format(f, std::forward<Args>(args)...)});
}

// Writes the lines in order under `target`, those of disabled levels skipped.
void write_lines(std::string_view target, std::span<const LogLine> lines);

}  // namespace orvochain_core
