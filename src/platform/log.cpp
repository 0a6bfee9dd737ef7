#include "platform/log.hpp"

#include <fmt/chrono.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unistd.h>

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

// Target matching follows module paths: "a::b" covers "a::b" and "a::b::c".
bool target_matches(std::string_view directive, std::string_view target) {
  if (!target.starts_with(directive)) return false;
  return target.size() == directive.size() || target.substr(directive.size()).starts_with("::");
}

struct Backend {
  std::shared_mutex mutex;  // guards filter and styled; leaf lock, never held while logging
  Filter filter{{{"", Level::info}}};
  bool styled = false;
  std::atomic<int> max_level{static_cast<int>(Level::info)};
  std::mutex write_mutex;  // serialises whole lines on stderr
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
  b.styled = styled;
  b.max_level.store(max_level, std::memory_order_relaxed);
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
  for (const auto& w : warnings) std::fprintf(stderr, "warning: %s, ignoring it\n", w.c_str());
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
  if (static_cast<int>(level) > b.max_level.load(std::memory_order_relaxed)) return false;
  std::shared_lock lock(b.mutex);
  return level != Level::off && static_cast<int>(level) <= static_cast<int>(b.filter.level_for(target));
}

void write(Level level, std::string_view target, std::string_view message) {
  auto& b = backend();
  bool styled;
  {
    std::shared_lock lock(b.mutex);
    styled = b.styled;
  }
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  std::string line = styled ? fmt::format("\x1b[2m[\x1b[0m{:%Y-%m-%dT%H:%M:%SZ} {}{}\x1b[0m {}\x1b[2m]\x1b[0m {}\n", now,
                                          level_colour(level), level_name(level), target, message)
                            : fmt::format("[{:%Y-%m-%dT%H:%M:%SZ} {} {}] {}\n", now, level_name(level), target, message);
  std::lock_guard lock(b.write_mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void print_line(std::string_view line) {
  static std::mutex stdout_mutex;
  std::lock_guard lock(stdout_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void eprint_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  auto& b = backend();
  std::lock_guard lock(b.write_mutex);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace orvo_log
