#include "platform/log.hpp"

#include "text/line_escape.hpp"

#include <fmt/chrono.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace orvo_log {
namespace {

std::optional<Level> parse_level(std::string_view s) {
  std::string lower(s);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "off") return Level::off;
  if (lower == "error") return Level::error;
  if (lower == "warn") return Level::warn;
  if (lower == "info") return Level::info;
  if (lower == "debug") return Level::debug;
  if (lower == "trace") return Level::trace;
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A directive covers every target that begins with its name: "a::b" covers
// "a::b", "a::b::c" and "a::bc" alike.
bool target_matches(std::string_view directive, std::string_view target) { return target.starts_with(directive); }

constexpr int kUnknown = -1;
constexpr int kStdoutWhole = 1;
constexpr int kStderrWhole = 2;

// Whether the kernel places every write(2) of up to PIPE_BUF bytes to `fd`
// whole, whatever other threads write at once. A pipe takes such a write in
// one piece or not at all, even when it is non-blocking and full. A regular
// file places each write contiguously (the file's lock and that of the shared
// offset are held throughout) and cuts one short only when the file system is
// full, where every other write fails the same way. A terminal or a socket
// may take part of any write.
bool keeps_writes_whole(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode));
}

int find_whole_outputs() {
  return (keeps_writes_whole(STDOUT_FILENO) ? kStdoutWhole : 0) |
         (keeps_writes_whole(STDERR_FILENO) ? kStderrWhole : 0);
}

struct Backend {
  std::shared_mutex mutex;  // guards filter; leaf lock, never held while logging
  Filter filter{{{"", Level::info}}};
  std::atomic<bool> styled{false};
  std::atomic<int> max_level{static_cast<int>(Level::info)};
  // Bumped by every change of the filter: threads keep the levels they looked
  // up until then (see enabled()).
  std::atomic<std::uint64_t> generation{1};
  // Shared by the texts that one write(2) keeps whole, held alone for the
  // others (see write_whole); a leaf lock, never held while taking another.
  std::shared_mutex write_gate;
  // Which of standard output and standard error keep writes whole
  // (kStdoutWhole, kStderrWhole), or kUnknown until the first write or
  // configuration. Taken once, like the styling, not at every write: a program
  // does not change its standard outputs, and a system call per line would
  // cost more than the line.
  std::atomic<int> whole_outputs{kUnknown};
};

Backend& backend() {
  static Backend b;
  return b;
}

const char* level_name(Level level) {
  switch (level) {
    case Level::error: return "ERROR";
    case Level::warn: return "WARN ";
    case Level::info: return "INFO ";
    case Level::debug: return "DEBUG";
    case Level::trace: return "TRACE";
    case Level::off: break;
  }
  return "";
}

const char* level_colour(Level level) {
  switch (level) {
    case Level::error: return "\x1b[31m";
    case Level::warn: return "\x1b[33m";
    case Level::info: return "\x1b[32m";
    default: return "\x1b[34m";
  }
}

void apply(Filter filter, Style style) {
  // The global level is always info, whatever the variable said.
  std::erase_if(filter.directives, [](const Directive& d) { return d.target.empty(); });
  filter.directives.insert(filter.directives.begin(), Directive{"", Level::info});
  int max_level = 0;
  for (const auto& d : filter.directives) max_level = std::max(max_level, static_cast<int>(d.level));
  bool styled = style == Style::always || (style == Style::automatic && ::isatty(STDERR_FILENO) == 1);
  auto& b = backend();
  std::unique_lock lock(b.mutex);
  b.filter = std::move(filter);
  b.styled.store(styled, std::memory_order_relaxed);
  b.whole_outputs.store(find_whole_outputs(), std::memory_order_relaxed);
  b.max_level.store(max_level, std::memory_order_relaxed);
  b.generation.fetch_add(1, std::memory_order_release);
}

// Writes all of `bytes` to `fd`: retries interrupted writes, carries on after
// partial ones and waits while a non-blocking output is full. Gives up only
// when there is nothing to write to (a closed output, a full disk); the text is
// then lost and the program carries on.
void write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd wait{fd, POLLOUT, 0};
      if (::poll(&wait, 1, -1) < 0 && errno != EINTR) return;
    } else {
      return;
    }
  }
}

bool goes_whole(int fd) {
  auto& whole = backend().whole_outputs;
  int known = whole.load(std::memory_order_relaxed);
  if (known == kUnknown) {
    known = find_whole_outputs();
    whole.store(known, std::memory_order_relaxed);
  }
  return (known & (fd == STDOUT_FILENO ? kStdoutWhole : kStderrWhole)) != 0;
}

// The one gate of log records (standard error) and output lines (standard
// output), so that when both go to the same pipe or file no text lands inside
// another. Texts of up to PIPE_BUF bytes to a pipe or a regular file, which
// the kernel writes whole (keeps_writes_whole), share the lock, so threads
// writing at once do not queue behind each other's system calls. Anything
// else can be split (a long text on a pipe, any text on a terminal or a
// socket, which may take part of it), so it is written from first byte to
// last, retries included, with the lock held alone. What each output is was
// noted when logging was configured (Backend::whole_outputs).
void write_whole(int fd, std::string_view text) {
  auto& gate = backend().write_gate;
  if (text.size() <= PIPE_BUF && goes_whole(fd)) {
    std::shared_lock shared(gate);
    write_fully(fd, text);
    return;
  }
  std::unique_lock alone(gate);
  write_fully(fd, text);
}

// Whatever a record or an output line carries is escaped here, where it is
// written, so that no caller can forget it: text from outside that got in
// unescaped cannot start a line of its own or steer a terminal. Tabs are kept.
// The program's own texts, and outside text that callers escaped and
// shortened already (platform/log_text.hpp), hold nothing the rule changes and
// come out as they are.
constexpr orvo_text::LineEscape kInLine{.keep_tabs = true};
// The program's own text of several lines keeps its line feeds.
constexpr orvo_text::LineEscape kInLines{.keep_tabs = true, .keep_line_feeds = true};

std::string output_of(std::string_view text, orvo_text::LineEscape how) {
  std::string line;
  line.reserve(text.size() + 1);
  orvo_text::append_escaped(line, text, how);  // one pass: plain runs are copied as they are
  line += '\n';
  return line;
}

}  // namespace

Level Filter::level_for(std::string_view target) const {
  Level level = Level::info;
  std::size_t best = 0;
  bool have_target = false;
  for (const auto& d : directives) {
    if (d.target.empty()) {
      if (!have_target) level = d.level;
      continue;
    }
    if (target_matches(d.target, target) && (!have_target || d.target.size() >= best)) {
      level = d.level;
      best = d.target.size();
      have_target = true;
    }
  }
  return level;
}

Filter parse_filter(std::string_view directives, std::vector<std::string>* warnings) {
  Filter filter;
  while (!directives.empty()) {
    auto comma = directives.find(',');
    std::string_view entry = trim(directives.substr(0, comma));
    directives = comma == std::string_view::npos ? std::string_view{} : directives.substr(comma + 1);
    if (entry.empty()) continue;
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_level(entry)) {
        filter.directives.push_back({"", *level});
      } else {
        // A bare word that is no level names a target at the most verbose level.
        filter.directives.push_back({std::string(entry), Level::trace});
      }
      continue;
    }
    std::string_view target = trim(entry.substr(0, eq));
    std::string_view level_text = trim(entry.substr(eq + 1));
    auto level = parse_level(level_text);
    if (target.empty() || !level || level_text.find('=') != std::string_view::npos) {
      if (warnings) warnings->push_back(fmt::format("invalid logging directive '{}'", entry));
      continue;
    }
    filter.directives.push_back({std::string(target), *level});
  }
  return filter;
}

void init(std::string_view directives_text, Style style) {
  std::vector<std::string> warnings;
  Filter filter = parse_filter(directives_text, &warnings);
  for (const auto& w : warnings) eprint_line(fmt::format("warning: {}, ignoring it", w));
  apply(std::move(filter), style);
}

void init_from_env() {
  const char* directives = std::getenv("ORVOCHAIN_LOG");
  const char* style_text = std::getenv("ORVOCHAIN_LOG_STYLE");
  Style style = Style::automatic;
  if (style_text && std::string_view(style_text) == "always") style = Style::always;
  if (style_text && std::string_view(style_text) == "never") style = Style::never;
  init(directives ? directives : "", style);
}

bool enabled(Level level, std::string_view target) {
  auto& b = backend();
  if (level == Level::off || static_cast<int>(level) > b.max_level.load(std::memory_order_relaxed)) return false;
  // Busy threads log the same few targets over and over: each keeps the levels
  // it looked up, so that they do not all meet at the filter's lock.
  struct Remembered {
    std::uint64_t generation = 0;
    std::string target;
    Level level = Level::off;
  };
  thread_local std::array<Remembered, 4> remembered;
  thread_local std::size_t next_slot = 0;
  const std::uint64_t generation = b.generation.load(std::memory_order_acquire);
  for (const auto& r : remembered) {
    if (r.generation == generation && r.target == target) return static_cast<int>(level) <= static_cast<int>(r.level);
  }
  Level allowed;
  {
    std::shared_lock lock(b.mutex);
    allowed = b.filter.level_for(target);
  }
  auto& slot = remembered[next_slot++ % remembered.size()];
  slot.generation = generation;
  slot.target.assign(target);
  slot.level = allowed;
  return static_cast<int>(level) <= static_cast<int>(allowed);
}

void write(Level level, std::string_view target, std::string_view message) {
  std::string escaped;
  if (!orvo_text::is_left_as_is(message, kInLine)) {
    escaped = orvo_text::escaped(message, kInLine);
    message = escaped;
  }
  // The time text changes once a second; each thread formats it once per second.
  thread_local std::int64_t stamped_second = -1;
  thread_local std::string stamp;
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  if (now.time_since_epoch().count() != stamped_second) {
    stamped_second = now.time_since_epoch().count();
    stamp = fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", now);
  }
  const std::string line =
      backend().styled.load(std::memory_order_relaxed)
          ? fmt::format("\x1b[2m[\x1b[0m{} {}{}\x1b[0m {}\x1b[2m]\x1b[0m {}\n", stamp, level_colour(level),
                        level_name(level), target, message)
          : fmt::format("[{} {} {}] {}\n", stamp, level_name(level), target, message);
  write_whole(STDERR_FILENO, line);
}

void print_line(std::string_view line) { write_whole(STDOUT_FILENO, output_of(line, kInLine)); }

void print_text(std::string_view text) { write_whole(STDOUT_FILENO, output_of(text, kInLines)); }

void eprint_line(std::string_view line) { write_whole(STDERR_FILENO, output_of(line, kInLine)); }

void eprint_text(std::string_view text) { write_whole(STDERR_FILENO, output_of(text, kInLines)); }

}  // namespace orvo_log
