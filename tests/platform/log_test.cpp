#include "platform/log.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/log_text.hpp"
#include "support/output_capture.hpp"
#include "support/temp_folder.hpp"
#include "text/line_escape.hpp"

using orvo_log::Level;

TEST(LogFilter, GlobalLevelIsAlwaysInfoWhileTargetsKeepTheirs) {
  struct Case {
    const char* directives;
    const char* target;
    Level level;
    bool enabled;
  };
  const Case cases[] = {
      {"debug", "orvochain_core::chain", Level::debug, false},
      {"debug", "orvochain_core::chain", Level::info, true},
      {"off", "orvochain_fullnode_wallet", Level::info, true},
      {"orvochain_core=debug", "orvochain_core::chain", Level::debug, true},
      // A name covers every target that begins with it, not only whole path segments.
      {"orvochain_core=debug", "orvochain_corex", Level::debug, true},
      {"orvochain_full=off", "orvochain_fullnode_wallet::mempool", Level::error, false},
      {"orvochain_core::cha=debug", "orvochain_core", Level::debug, false},
      {"orvochain_fullnode_wallet::blockchain_node=off", "orvochain_fullnode_wallet::blockchain_node", Level::error,
       false},
      {"orvochain_fullnode_wallet::blockchain_node=off", "orvochain_fullnode_wallet", Level::info, true},
      {"orvochain_fullnode_wallet=warn,orvochain_fullnode_wallet::mempool=debug", "orvochain_fullnode_wallet::mempool",
       Level::debug, true},
      {"orvochain_fullnode_wallet=warn,orvochain_fullnode_wallet::mempool=debug", "orvochain_fullnode_wallet::peer",
       Level::info, false},
      {"a=b=c,orvochain_core=trace", "orvochain_core", Level::trace, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.directives) + " / " + c.target);
    orvo_log::init(c.directives, orvo_log::Style::never);
    EXPECT_EQ(orvo_log::enabled(c.level, c.target), c.enabled);
  }
  orvo_log::init("", orvo_log::Style::never);
}

TEST(LogFilter, MalformedEntriesAreReported) {
  std::vector<std::string> warnings;
  auto filter = orvo_log::parse_filter("x=loud,,=info,orvochain_core=debug", &warnings);
  EXPECT_EQ(warnings.size(), 2u);
  ASSERT_EQ(filter.directives.size(), 1u);
  EXPECT_EQ(filter.directives[0].target, "orvochain_core");
}

// Outside text in a line: control characters (C0, DEL, C1) escaped (no line
// can be forged, no terminal steered), invalid UTF-8 replaced, a long text
// shortened; printable text, quotes and backslashes included, stays as it is.
// Valid UTF-8 whose only control characters are tabs is safe to write as it is.
TEST(LogText, EscapesControlCharactersAndShortensLongText) {
  // What a line written as it is may hold: the writer's rule, tabs kept.
  constexpr orvo_text::LineEscape kOneLine{.keep_tabs = true};
  struct Case {
    const char* name;
    std::string text;
    std::size_t max_bytes;
    std::string escaped;
    std::string quoted;
    bool one_line;  // safe to write as it is
  };
  const Case cases[] = {
      {"plain", "0x00ab", 200, "0x00ab", "\"0x00ab\"", true},
      {"pictograph and accents", "🔍 café", 200, "🔍 café", "\"🔍 café\"", true},
      {"quotes and backslashes", R"(a"b\c)", 200, R"(a"b\c)", R"("a\"b\\c")", true},
      {"forged record", "X\n[2026-01-01T00:00:00Z ERROR t] INJECTED\x1b[31m", 200,
       R"(X\n[2026-01-01T00:00:00Z ERROR t] INJECTED\u001b[31m)",
       R"("X\n[2026-01-01T00:00:00Z ERROR t] INJECTED\u001b[31m")", false},
      {"carriage return", "a\rb", 200, R"(a\rb)", R"("a\rb")", false},
      {"tab", "1\t", 200, R"(1\t)", R"("1\t")", true},
      {"invalid UTF-8", "a\xff" "b", 200, "a\xef\xbf\xbd" "b", "\"a\xef\xbf\xbd" "b\"", false},
      {"longer than the cap", "abcdef", 4, "abcd...", "\"abcd\"...", true},
      {"cap inside a pictograph", "ab🔍", 3, "ab\xef\xbf\xbd...", "\"ab\xef\xbf\xbd\"...", true},
      {"exactly the cap", "abcd", 4, "abcd", "\"abcd\"", true},
      {"DEL", "a\x7f", 200, R"(a\u007f)", R"("a\u007f")", false},
      {"U+0080", "\xc2\x80", 200, R"(\u0080)", R"("\u0080")", false},
      {"U+009B (8-bit escape sequence introducer)", "\xc2\x9b" "2J", 200, R"(\u009b2J)", R"("\u009b2J")", false},
      {"U+009F", "\xc2\x9f", 200, R"(\u009f)", R"("\u009f")", false},
      {"U+00A0 is no control character", "a\xc2\xa0" "b", 200, "a\xc2\xa0" "b", "\"a\xc2\xa0" "b\"", true},
      // Line and paragraph separators end a line for some readers of a log.
      {"U+2028 (line separator)", "a\xe2\x80\xa8" "b", 200, R"(a\u2028b)", R"("a\u2028b")", false},
      {"U+2029 (paragraph separator)", "\xe2\x80\xa9", 200, R"(\u2029)", R"("\u2029")", false},
      {"U+2027 and U+202F are no separators", "\xe2\x80\xa7\xe2\x80\xaf", 200, "\xe2\x80\xa7\xe2\x80\xaf",
       "\"\xe2\x80\xa7\xe2\x80\xaf\"", true},
      {"lone 0x9B byte", "a\x9b" "2J", 200, "a\xef\xbf\xbd" "2J", "\"a\xef\xbf\xbd" "2J\"", false},
      // One U+FFFD for each broken sequence, as far as it went, as before.
      {"overlong lead and its continuation", "\xe0\x80" "a", 200, "\xef\xbf\xbd\xef\xbf\xbd" "a",
       "\"\xef\xbf\xbd\xef\xbf\xbd" "a\"", false},
      {"sequence cut short", "\xe2\x82" "a", 200, "\xef\xbf\xbd" "a", "\"\xef\xbf\xbd" "a\"", false},
      {"surrogate", "\xed\xa0\x80", 200, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd",
       "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(orvo_platform::log_text_unquoted(c.text, c.max_bytes), c.escaped);
    EXPECT_EQ(orvo_platform::log_text(c.text, c.max_bytes), c.quoted);
    EXPECT_EQ(orvo_text::is_left_as_is(c.text, kOneLine), c.one_line);
  }
  for (const char* odd : {"\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\x1f"}) {
    EXPECT_FALSE(orvo_text::is_left_as_is(odd, kOneLine)) << orvo_platform::log_text(odd);
  }
}

// Whatever a caller puts into a record or a line, one line comes out, escaped
// where it is written, on standard output and on standard error alike: C0 (tabs
// aside), DEL, C1 and U+2028/U+2029 escaped, invalid UTF-8 replaced. Text a
// caller escaped already comes out as it went in, and so do the program's own
// texts; its own multi-line text keeps its line feeds.
TEST(OutputLines, StayOneLineWhateverTheText) {
  const std::string forged = "X\n[2026-01-01T00:00:00Z ERROR orvochain_core::chain] INJECTED\x1b[31m";
  const std::string shown = R"(X\n[2026-01-01T00:00:00Z ERROR orvochain_core::chain] INJECTED\u001b[31m)";
  // A peer's height as a caller shows it: quoted, escaped and cut.
  const std::string height = "invalid type: string \"\xc2\x9b" "2J\x7f\", expected u64";
  const std::string height_shown = R"(invalid type: string "\u009b2J\u007f", expected u64)";
  const std::string escaped_once = orvo_platform::log_text(forged + "\xe2\x80\xa8\t\xc2\x9b\xff\\u0041\"");
  const std::string separator = "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c";
  const std::string separator_shown = R"(a\u2028b\u2029c)";
  constexpr auto kTarget = "orvochain_fullnode_wallet::blockchain_node";
  auto record = [&](std::string_view message) { orvo_log::warn(kTarget, "{}", message); };
  struct Case {
    const char* name;
    std::function<void()> print;
    std::string output;
    bool is_record = false;  // compared after the record's decoration
  };
  const Case cases[] = {
      {"print_line", [&] { orvo_log::print_line("🔍 get_balance(" + forged + ")"); }, "🔍 get_balance(" + shown + ")\n"},
      {"println", [&] { orvo_log::println("🔍 get_balance({}): {}", forged, 5); }, "🔍 get_balance(" + shown + "): 5\n"},
      {"eprint_line", [&] { orvo_log::eprint_line("❌ Failed: " + forged); }, "❌ Failed: " + shown + "\n"},
      {"record", [&] { record("⚠️ Failed: " + forged); }, "⚠️ Failed: " + shown + "\n", true},
      {"plain line", [] { orvo_log::print_line(R"(✅ "quoted" \ text)"); }, "✅ \"quoted\" \\ text\n"},
      {"tab", [] { orvo_log::print_line("❌ Invalid amount format: 1\t"); }, "❌ Invalid amount format: 1\t\n"},
      {"tab in a record", [&] { record("a\tb\x7f"); }, "a\tb\\u007f\n", true},
      {"C1 and DEL", [] { orvo_log::print_line("🔍 get_balance(\xc2\x9b" "2J\x7f)"); },
       "🔍 get_balance(\\u009b2J\\u007f)\n"},
      {"C1 and DEL in a record", [&] { record("⚠️ Failed to sync with http://p:1: " + height); },
       "⚠️ Failed to sync with http://p:1: " + height_shown + "\n", true},
      {"C1 and DEL on standard error", [&] { orvo_log::eprintln("❌ {}", height); }, "❌ " + height_shown + "\n"},
      {"U+2028 on standard output", [&] { orvo_log::print_line(separator); }, separator_shown + "\n"},
      {"U+2028 on standard error", [&] { orvo_log::eprint_line(separator); }, separator_shown + "\n"},
      {"U+2028 in a record", [&] { record(separator); }, separator_shown + "\n", true},
      {"invalid UTF-8 in a record", [&] { record("a\xff" "b\xe2\x82"); }, "a\xef\xbf\xbd" "b\xef\xbf\xbd\n", true},
      {"escaped text is not escaped twice", [&] { orvo_log::print_line(escaped_once); }, escaped_once + "\n"},
      {"nor on standard error", [&] { orvo_log::eprint_line(escaped_once); }, escaped_once + "\n"},
      {"nor in a record", [&] { record(escaped_once); }, escaped_once + "\n", true},
      {"fixed texts byte for byte", [&] { record("🖥️ Starting GUI mode... ⚠️ 📥 ✅ 💡 🔄 — é"); },
       "🖥️ Starting GUI mode... ⚠️ 📥 ✅ 💡 🔄 — é\n", true},
      {"own multi-line text", [] { orvo_log::print_text("🔍 Response: {\n  \"a\": 1\n}"); },
       "🔍 Response: {\n  \"a\": 1\n}\n"},
      {"outside text in own multi-line text",
       [] { orvo_log::eprint_text("   NFT data: {\n\t\"a\": \"\xc2\x9b\r\xe2\x80\xa8\x7f\"\n}"); },
       "   NFT data: {\n\t\"a\": \"\\u009b\\r\\u2028\\u007f\"\n}\n"},
  };
  orvo_log::init("", orvo_log::Style::never);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvo_test::OutputCapture capture(/*with_stderr=*/true);
    c.print();
    std::string output = capture.take();
    if (c.is_record) {
      const auto end = output.find("] ");
      ASSERT_TRUE(output.starts_with("[") && end != std::string::npos) << output;
      output.erase(0, end + 2);
    }
    EXPECT_EQ(output, c.output);
  }
}

namespace {

// Where the records and lines of the whole-output test go: both standard
// output and standard error point at it, as with 2>&1.
enum class Output { pipe, non_blocking_pipe, file, non_blocking_socket, non_blocking_terminal };

constexpr std::string_view kEndLine = "<end>\n";

// The output's write end and what arrived at its other end.
struct OutputTarget {
  int write_fd = -1;
  std::function<std::string()> finish;  // once kEndLine is written: everything that arrived
};

// The last line, written by the test itself and blocking, so that the reader
// stops there whatever the writer under test lost.
void write_end_line(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string_view rest = kEndLine;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A reader that takes small pieces keeps a pipe, socket or terminal full, so
// long writes go in pieces and a non-blocking writer meets a full output.
OutputTarget open_output(Output kind, std::thread& reader, std::string& received, const std::string& file_path) {
  OutputTarget target;
  int read_fd = -1;
  int write_fd = -1;
  switch (kind) {
    case Output::file:
      target.write_fd = ::open(file_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
      target.finish = [file_path] { return read_file(file_path); };
      return target;
    case Output::pipe:
    case Output::non_blocking_pipe: {
      int fds[2];
      if (::pipe(fds) != 0) return target;
      read_fd = fds[0];
      write_fd = fds[1];
      break;
    }
    case Output::non_blocking_socket: {
      int fds[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return target;
      const int small = 4096;  // the kernel's floor: long records go in several parts
      ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
      read_fd = fds[0];
      write_fd = fds[1];
      break;
    }
    case Output::non_blocking_terminal: {
      // A terminal takes what fits and returns a short count, also for a
      // record of a few hundred bytes.
      read_fd = ::posix_openpt(O_RDWR | O_NOCTTY);
      if (read_fd < 0 || ::grantpt(read_fd) != 0 || ::unlockpt(read_fd) != 0) return target;
      write_fd = ::open(::ptsname(read_fd), O_RDWR | O_NOCTTY);
      termios raw{};
      if (write_fd < 0 || ::tcgetattr(write_fd, &raw) != 0) return target;
      ::cfmakeraw(&raw);  // bytes pass as they are: no CR before each LF
      if (::tcsetattr(write_fd, TCSANOW, &raw) != 0) return target;
      break;
    }
  }
  if (kind != Output::pipe) ::fcntl(write_fd, F_SETFL, ::fcntl(write_fd, F_GETFL) | O_NONBLOCK);
  target.write_fd = write_fd;
  reader = std::thread([read_fd, &received] {
    char buf[512];
    while (!received.ends_with(kEndLine)) {
      const ssize_t n = ::read(read_fd, buf, sizeof buf);
      if (n <= 0) return;
      received.append(buf, static_cast<std::size_t>(n));
    }
  });
  target.finish = [read_fd, &reader, &received] {
    reader.join();
    ::close(read_fd);
    return received;
  };
  return target;
}

}  // namespace

// Log records and output lines far longer than PIPE_BUF, and short ones of up
// to a few kilobytes, written by many threads at once to one output: every
// record and every line must arrive whole, on a line of its own. A pipe takes
// long texts in pieces; a non-blocking pipe, socket or terminal refuses writes
// while it is full, and the writer must wait; a terminal takes part of a short
// record, and the writer must finish it before another starts; a file shares
// one offset among all writers.
TEST(LogRecords, ReachTheOutputWholeWhateverTheirSize) {
  struct Case {
    const char* name;
    Output output;
  };
  const Case cases[] = {
      {"pipe", Output::pipe},
      {"non-blocking pipe", Output::non_blocking_pipe},
      {"file", Output::file},
      {"non-blocking socket", Output::non_blocking_socket},
      {"non-blocking terminal", Output::non_blocking_terminal},
  };
  orvo_test::TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread reader;
    std::string received;
    OutputTarget target = open_output(c.output, reader, received, (folder.path() / "output").string());
    ASSERT_GE(target.write_fd, 0);
    std::fflush(stdout);
    const int saved_stdout = ::dup(STDOUT_FILENO);
    const int saved_stderr = ::dup(STDERR_FILENO);
    ASSERT_GE(saved_stdout, 0);
    ASSERT_GE(saved_stderr, 0);
    ASSERT_EQ(::dup2(target.write_fd, STDOUT_FILENO), STDOUT_FILENO);
    ASSERT_EQ(::dup2(target.write_fd, STDERR_FILENO), STDERR_FILENO);
    ::close(target.write_fd);
    orvo_log::init("", orvo_log::Style::never);  // notes what the outputs are now

    // Thread t writes: t % 4 == 0 long records, 1 short records and failure
    // lines, 2 long output lines, 3 short output lines.
    constexpr int kThreads = 8;
    constexpr int kLongTexts = 8;
    constexpr int kShortTexts = 1000;
    constexpr std::size_t kLongSize = 100'000;  // more than a pipe holds
    auto is_long = [](int thread) { return thread % 2 == 0; };
    auto message = [&](int thread, int i) {
      const std::string tag = fmt::format("<{}:{}>", thread, i);
      const std::size_t size = is_long(thread) ? kLongSize : static_cast<std::size_t>(i * 131 % 3000);
      return tag + std::string(size, static_cast<char>('a' + thread)) + tag;
    };
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        const int count = is_long(t) ? kLongTexts : kShortTexts;
        for (int i = 0; i < count; ++i) {
          const std::string text = message(t, i);
          if (t % 4 < 2) {
            if (i % 2 == 0) {
              orvo_log::write(Level::info, "orvochain_core", text);
            } else {
              orvo_log::eprint_line(text);
            }
          } else if (i % 2 == 0) {
            orvo_log::print_line(text);
          } else {
            orvo_log::println("{}", text);
          }
        }
      });
    }
    for (auto& w : writers) w.join();
    write_end_line(STDOUT_FILENO);
    std::string output = target.finish();
    ::dup2(saved_stdout, STDOUT_FILENO);
    ::dup2(saved_stderr, STDERR_FILENO);
    ::close(saved_stdout);
    ::close(saved_stderr);
    orvo_log::init("", orvo_log::Style::never);
    ASSERT_TRUE(output.ends_with(kEndLine)) << "the output ends early";
    output.resize(output.size() - kEndLine.size());

    // Each line holds exactly one text: a record's message follows the
    // decoration, a failure or output line stands alone, and nothing else is
    // on the line.
    std::multiset<std::string> want;
    for (int t = 0; t < kThreads; ++t) {
      for (int i = 0; i < (is_long(t) ? kLongTexts : kShortTexts); ++i) want.insert(message(t, i));
    }
    std::multiset<std::string> got;
    std::size_t start = 0;
    while (start < output.size()) {
      const std::size_t end = output.find('\n', start);
      ASSERT_NE(end, std::string::npos) << "the output ends inside a line";
      std::string line = output.substr(start, end - start);
      start = end + 1;
      if (line.starts_with("[")) {
        const auto close = line.find("] ");
        ASSERT_NE(close, std::string::npos) << line.substr(0, 200);
        line.erase(0, close + 2);
      }
      got.insert(std::move(line));
    }
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "some text was split, mixed with another or lost";
  }
}
