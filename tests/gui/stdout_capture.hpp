// Standard output of the code under test, for the progress lines the window
// and its jobs print: fd 1 goes to a temporary file while the capture lives,
// so jobs on other threads are caught too and the text can be read as it
// grows. One capture at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/output_capture.hpp"

namespace gui_test {

using StdoutCapture = orvo_test::OutputCapture;

[[nodiscard]] inline bool has_line(std::string_view output, std::string_view line) {
  std::size_t at = 0;
  while ((at = output.find(line, at)) != std::string_view::npos) {
    const bool starts = at == 0 || output[at - 1] == '\n';
    const bool ends = at + line.size() == output.size() || output[at + line.size()] == '\n';
    if (starts && ends) return true;
    ++at;
  }
  return false;
}

// Each of `lines` is a whole line of `output`, in this order.
[[nodiscard]] inline bool has_lines_in_order(std::string_view output, const std::vector<std::string>& lines) {
  std::size_t from = 0;
  for (const auto& line : lines) {
    bool found = false;
    for (std::size_t at = output.find(line, from); at != std::string_view::npos; at = output.find(line, at + 1)) {
      const bool starts = at == 0 || output[at - 1] == '\n';
      const std::size_t end = at + line.size();
      if (starts && (end == output.size() || output[end] == '\n')) {
        from = end;
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace gui_test
