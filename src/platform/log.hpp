// Logging facade: levels and targets (the module path of the code that logs),
// one back end writing to standard error.
//
// The filter is a list of directives, "target=level" or a bare level. The global
// level is always info: a bare level in the filter variable is replaced, while
// per-target directives stay in force (the longest matching target prefix wins).
// Thread safe; records are written whole, one line each, through the same gate
// as the lines on standard output, so the two never split each other when they
// share a pipe or a file. Whatever a record or a line carries is escaped there
// by the one rule of text/line_escape.hpp (control characters, DEL, C1 and
// U+2028/U+2029 escaped, invalid UTF-8 replaced; tabs kept), on both streams
// alike; callers still escape and shorten outside text (platform/log_text.hpp),
// which then passes unchanged.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvo_log {

enum class Level { off = 0, error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

struct Directive {
  std::string target;  // empty: the global level
  Level level;
};

struct Filter {
  std::vector<Directive> directives;  // global level first, then by target
  [[nodiscard]] Level level_for(std::string_view target) const;
};

// Parses a directive list such as "orvochain_core=debug,warn". Malformed entries
// are skipped; each skip appends a message to `warnings` when given.
[[nodiscard]] Filter parse_filter(std::string_view directives, std::vector<std::string>* warnings = nullptr);

enum class Style { automatic, always, never };

// Configures the back end from the two environment variables ORVOCHAIN_LOG
// (directives) and ORVOCHAIN_LOG_STYLE (auto, always, never). Malformed
// directives are reported on standard error as "warning: ..., ignoring it".
void init_from_env();
// Replaces the filter and style directly (tests). The global level is forced to info.
// Both also note which standard outputs are pipes or files, which decides how the writer
// keeps texts whole: call one again after pointing standard output or error at
// something else.
void init(std::string_view directives_text, Style style);

[[nodiscard]] bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (!enabled(level, target)) return;
  write(level, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(Level::error, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(Level::warn, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(Level::info, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(Level::debug, target, f, std::forward<Args>(args)...);
}

// Lines on standard output (progress lines led by a pictograph): unfiltered,
// written whole so that lines from several threads, and log records, never
// interleave. A line stays one line: what it carries is escaped as records are.
void print_line(std::string_view line);
template <class... Args>
void println(fmt::format_string<Args...> f, Args&&... args) {
  print_line(fmt::format(f, std::forward<Args>(args)...));
}
// The program's own text of several lines (a JSON document written with
// indentation), written whole: its line feeds and tabs kept, anything else
// escaped as in a line.
void print_text(std::string_view text);

// Failure lines on standard error (led by "❌"): unfiltered, written whole and
// never inside a log record; escaped as in print_line.
void eprint_line(std::string_view line);
// As print_text, on standard error.
void eprint_text(std::string_view text);
template <class... Args>
void eprintln(fmt::format_string<Args...> f, Args&&... args) {
  eprint_line(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace orvo_log
