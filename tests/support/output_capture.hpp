// What the code under test writes to standard output, and to standard error
// with it when asked (as a shell's 2>&1 would): both descriptors go to one
// temporary file while the capture lives, so writes from other threads are
// caught too. One capture at a time.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace orvo_test {

class OutputCapture {
 public:
  explicit OutputCapture(bool with_stderr = false) {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvo_output_XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return;
    path_ = pattern;
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out_ = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    if (with_stderr) {
      saved_err_ = ::dup(STDERR_FILENO);
      ::dup2(fd, STDERR_FILENO);
    }
    ::close(fd);
  }
  ~OutputCapture() {
    restore();
    if (!path_.empty()) std::filesystem::remove(path_);
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // What was written so far; the capture goes on (jobs on other threads may
  // still be writing).
  [[nodiscard]] std::string peek() const {
    std::fflush(stdout);
    std::fflush(stderr);
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // What was written; ends the capture.
  std::string take() {
    restore();
    return peek();
  }

 private:
  void restore() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (saved_out_ >= 0) {
      ::dup2(saved_out_, STDOUT_FILENO);
      ::close(saved_out_);
      saved_out_ = -1;
    }
    if (saved_err_ >= 0) {
      ::dup2(saved_err_, STDERR_FILENO);
      ::close(saved_err_);
      saved_err_ = -1;
    }
  }

  std::string path_;
  int saved_out_ = -1;
  int saved_err_ = -1;
};

// The text split at its newlines; a last line without one counts too.
inline std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace orvo_test
