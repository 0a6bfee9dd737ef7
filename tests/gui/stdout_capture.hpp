// Standard output of the code under test, for the progress lines the window
// and its jobs print: fd 1 goes to a temporary file while the capture lives,
// so jobs on other threads are caught too and the text can be read as it
// grows. One capture at a time.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace gui_test {

class StdoutCapture {
 public:
  StdoutCapture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gui_stdout_XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return;
    path_ = pattern;
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~StdoutCapture() {
    restore();
    if (!path_.empty()) std::filesystem::remove(path_);
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // What was printed so far.
  [[nodiscard]] std::string peek() const {
    std::fflush(stdout);
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // What was printed; ends the capture.
  std::string take() {
    std::string text = peek();
    restore();
    return text;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

  std::string path_;
  int saved_ = -1;
};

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
