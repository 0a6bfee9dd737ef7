// Sets the log filter for one scope and puts the default back afterwards: the
// tests of one binary share the process's logging back end, and a filter left
// behind would hide the records that later tests look for.
#pragma once

#include <string_view>

#include "platform/log.hpp"

namespace orvo_test {

class ScopedLogFilter {
 public:
  explicit ScopedLogFilter(std::string_view directives) { orvo_log::init(directives, orvo_log::Style::never); }
  ~ScopedLogFilter() { orvo_log::init("", orvo_log::Style::never); }
  ScopedLogFilter(const ScopedLogFilter&) = delete;
  ScopedLogFilter& operator=(const ScopedLogFilter&) = delete;
};

}  // namespace orvo_test
