/*
 * Converts between UNIX seconds plus nanoseconds and RFC 3339 text, using the date library for the
 * arithmetic between day counts and calendar dates. Both directions pass through whole days since
 * the epoch. to_civil splits seconds into a day number and a second of day for writing. from_civil
 * rebuilds seconds from calendar fields and hands them to from_unix, which checks the year range
 * and the leap-second form. canonical_text_size predicts the writer's length by the same rules,
 * and parse_rfc3339 walks the text with a Cursor, then converts local time to UTC by subtracting
 * the offset.
 */
#include "core/time.hpp"

#include <date/date.h>
#include <fmt/format.h>

#include <chrono>

namespace orvochain_core {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

// Division that rounds toward negative infinity, so times before the epoch land on the earlier
// day: floor_div(-1, 86400) has q = 0, remainder -1 and opposite signs, so it gives -1.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 as counted by date::sys_days; 1970-01-02 gives 1.
std::int64_t days_from_civil(int y, unsigned m, unsigned d) {
  const date::sys_days days{date::year{y} / date::month{m} / date::day{d}};
  return days.time_since_epoch().count();
}

// Seconds of the first and the last second of the year range.
std::int64_t min_seconds() {
  static const std::int64_t v = days_from_civil(UtcTime::kMinYear, 1, 1) * kSecondsPerDay;
  return v;
}
std::int64_t max_seconds() {
  static const std::int64_t v = days_from_civil(UtcTime::kMaxYear, 12, 31) * kSecondsPerDay + kSecondsPerDay - 1;
  return v;
}

struct Civil {
  int year;
  unsigned month, day, hour, minute, second;
};

// Flooring keeps the second of day in [0, 86399]: -1 gives day -1 (1969-12-31) and sod 86399, so
// 23:59:59.
Civil to_civil(std::int64_t seconds) {
  const std::int64_t days = floor_div(seconds, kSecondsPerDay);
  const std::int64_t sod = seconds - days * kSecondsPerDay;
  const date::year_month_day ymd{date::sys_days{date::days{days}}};
  return Civil{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
               static_cast<unsigned>(sod / 3600), static_cast<unsigned>(sod / 60 % 60),
               static_cast<unsigned>(sod % 60)};
}

// Characters of the year as format_time writes it: four for 0..9999, otherwise a sign and at least
// four digits, so -5 gives 5 ("-0005") and 10000 gives 6 ("+10000").
std::size_t year_text_size(int year) {
  if (year >= 0 && year <= 9999) return 4;
  std::size_t digits = 0;
  for (unsigned v = static_cast<unsigned>(year < 0 ? -year : year); v != 0; v /= 10) ++digits;
  return 1 + (digits < 4 ? 4 : digits);
}

// Length of the fraction with its dot, using the same millisecond, microsecond and nanosecond cut
// as format_time; zero nanos writes no fraction.
std::size_t fraction_size(std::uint32_t nanos) {
  if (nanos == 0) return 0;
  if (nanos % 1'000'000 == 0) return 4;
  if (nanos % 1'000 == 0) return 7;
  return 10;
}

std::string format_time(const UtcTime& t, std::string_view zone) {
  const Civil c = to_civil(t.unix_seconds());
  std::uint32_t nanos = t.nanos();
  unsigned second = c.second;
  if (nanos >= kNanosPerSecond) {  // leap second: held as :59 plus a second of nanos
    nanos -= kNanosPerSecond;
    second += 1;
  }
  std::string out;
  out.reserve(40);
  // Years outside 0..9999 get an explicit sign and are padded to width five with the sign, so the
  // reader can tell them from a plain four-digit year.
  if (c.year >= 0 && c.year <= 9999) {
    fmt::format_to(std::back_inserter(out), "{:04}", c.year);
  } else {
    fmt::format_to(std::back_inserter(out), "{:+05}", c.year);
  }
  // A leap second shows here as second 60, because its seconds are held at :59.
  fmt::format_to(std::back_inserter(out), "-{:02}-{:02}T{:02}:{:02}:{:02}", c.month, c.day, c.hour, c.minute, second);
  // Picks the shortest exact width of 3, 6 or 9 digits: 120000000 nanos is a multiple of 1e6 and
  // writes ".120", and 120500000 writes ".120500".
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) {
      fmt::format_to(std::back_inserter(out), ".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      fmt::format_to(std::back_inserter(out), ".{:06}", nanos / 1'000);
    } else {
      fmt::format_to(std::back_inserter(out), ".{:09}", nanos);
    }
  }
  out += zone;
  return out;
}

// A small cursor over the text with chrono-style failure reasons.
constexpr std::string_view kPremature = "premature end of input";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kTrailing = "trailing input";
constexpr std::string_view kOutOfRange = "input is out of range";

// Reads the text left to right. peek assumes the caller has checked at_end, and each failure
// carries one of the reason texts above.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void advance() { ++pos_; }

  // Exactly n digits.
  std::expected<unsigned, std::string_view> digits(std::size_t n) {
    // Accumulates base-10; with n = 2 the largest value is 99, and range checks are left to
    // callers.
    unsigned v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (at_end()) return std::unexpected(kPremature);
      const char c = peek();
      if (c < '0' || c > '9') return std::unexpected(kInvalid);
      v = v * 10 + static_cast<unsigned>(c - '0');
      advance();
    }
    return v;
  }
  // Consumes one expected character, or reports premature end or an invalid character without
  // advancing.
  std::expected<void, std::string_view> literal(char want) {
    if (at_end()) return std::unexpected(kPremature);
    if (peek() != want) return std::unexpected(kInvalid);
    advance();
    return {};
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Evaluates expr once into var_r, returns its reason as a std::string error on failure, and
// otherwise declares var as the value. It expands to several statements, so it must stand alone,
// and each var name can be used only once per scope.
#define ORVO_TRY_TIME(var, expr)                                          \
  auto var##_r = (expr);                                                  \
  if (!var##_r) return std::unexpected(std::string(var##_r.error()));      \
  [[maybe_unused]] auto var = *var##_r

// The same for results without a value; the do-while makes it a single statement.
#define ORVO_TRY_LIT(expr)                                         \
  do {                                                             \
    auto lit_r_ = (expr);                                          \
    if (!lit_r_) return std::unexpected(std::string(lit_r_.error())); \
  } while (0)

}  // namespace

// Flooring the split keeps nanos in [0, 1e9) even for a clock set before 1970.
UtcTime UtcTime::now() {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const std::int64_t secs = floor_div(ns, kNanosPerSecond);
  return UtcTime(secs, static_cast<std::uint32_t>(ns - secs * kNanosPerSecond));
}

std::optional<UtcTime> UtcTime::from_unix(std::int64_t seconds, std::uint32_t nanos) {
  // Values from 1e9 up to 2e9 are the leap-second form; anything larger is rejected.
  if (nanos >= 2 * kNanosPerSecond) return std::nullopt;
  if (seconds < min_seconds() || seconds > max_seconds()) return std::nullopt;
  // Keeps the leap-second form unambiguous: only the 59th second of a minute
  // can carry an extra second, which the writer shows as second 60.
  if (nanos >= kNanosPerSecond && seconds - floor_div(seconds, 60) * 60 != 59) return std::nullopt;
  return UtcTime(seconds, nanos);
}

std::optional<UtcTime> UtcTime::from_civil(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                           unsigned second, std::uint32_t nanos) {
  // Leap-second nanos are not accepted here; second 60 is the only way to reach that form.
  if (year < kMinYear || year > kMaxYear || nanos >= kNanosPerSecond) return std::nullopt;
  // The date library judges the day: 2023-02-29 fails ok(), and 2024-02-29 passes.
  if (!date::year_month_day{date::year{year} / date::month{month} / date::day{day}}.ok()) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  // Turns 23:59:60 into 23:59:59 with nanos raised by 1e9, the stored leap-second form; from_unix
  // then confirms second 59 and the year range.
  if (second == 60) {
    second = 59;
    nanos += kNanosPerSecond;
  }
  // The checks above keep hour * 3600 + minute * 60 + second at most 86399, so the unsigned terms
  // cannot wrap before they join the int64 day count.
  const std::int64_t secs = days_from_civil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  return from_unix(secs, nanos);
}

std::string UtcTime::to_canonical_text() const { return format_time(*this, "Z"); }

std::string UtcTime::to_rfc3339_numeric_offset() const { return format_time(*this, "+00:00"); }

// Matches to_canonical_text byte for byte: the year, 15 for "-MM-DDTHH:MM:SS", the fraction, and 1
// for "Z". The modulo removes a leap second's extra 1e9, as format_time does.
std::size_t UtcTime::canonical_text_size() const {
  const Civil c = to_civil(seconds_);
  return year_text_size(c.year) + 15 + fraction_size(nanos_ % kNanosPerSecond) + 1;
}

std::expected<UtcTime, std::string> UtcTime::parse_rfc3339(std::string_view text) {
  Cursor in(text);

  // Year: four digits, or a sign and at least four (the writer's form beyond 0..9999).
  if (in.at_end()) return std::unexpected(std::string(kPremature));
  int sign = 0;
  if (in.peek() == '+' || in.peek() == '-') {
    sign = in.peek() == '-' ? -1 : 1;
    in.advance();
  }
  long long year_abs = 0;
  std::size_t year_digits = 0;
  while (!in.at_end() && in.peek() >= '0' && in.peek() <= '9') {
    // A tenth digit stops the read as out of range, so year_abs never exceeds nine digits.
    if (year_digits >= 9) return std::unexpected(std::string(kOutOfRange));
    year_abs = year_abs * 10 + (in.peek() - '0');
    ++year_digits;
    in.advance();
  }
  if (year_digits < 4) return std::unexpected(std::string(in.at_end() ? kPremature : kInvalid));
  // Without a sign, exactly four digits are allowed, so "12345-..." is invalid while "+12345-..."
  // goes on to the range check.
  if (sign == 0 && year_digits != 4) return std::unexpected(std::string(kInvalid));
  const long long year = sign < 0 ? -year_abs : year_abs;

  ORVO_TRY_LIT(in.literal('-'));
  ORVO_TRY_TIME(month, in.digits(2));
  ORVO_TRY_LIT(in.literal('-'));
  ORVO_TRY_TIME(day, in.digits(2));
  ORVO_TRY_LIT(in.literal('T'));
  ORVO_TRY_TIME(hour, in.digits(2));
  ORVO_TRY_LIT(in.literal(':'));
  ORVO_TRY_TIME(minute, in.digits(2));
  ORVO_TRY_LIT(in.literal(':'));
  ORVO_TRY_TIME(second, in.digits(2));

  std::uint32_t nanos = 0;
  if (!in.at_end() && in.peek() == '.') {
    in.advance();
    std::size_t n = 0;
    while (!in.at_end() && in.peek() >= '0' && in.peek() <= '9') {
      if (n == 9) return std::unexpected(std::string(kInvalid) + " (fraction longer than 9 digits)");
      nanos = nanos * 10 + static_cast<std::uint32_t>(in.peek() - '0');
      ++n;
      in.advance();
    }
    if (n == 0) return std::unexpected(std::string(in.at_end() ? kPremature : kInvalid));
    // Pads the fraction to nine digits: ".5" reads 5 and becomes 500000000 nanos.
    for (; n < 9; ++n) nanos *= 10;
  }

  std::int64_t offset_seconds = 0;
  if (in.at_end()) return std::unexpected(std::string(kPremature));
  if (in.peek() == 'Z') {
    in.advance();
  } else if (in.peek() == '+' || in.peek() == '-') {
    const int offset_sign = in.peek() == '-' ? -1 : 1;
    in.advance();
    ORVO_TRY_TIME(off_h, in.digits(2));
    ORVO_TRY_LIT(in.literal(':'));
    ORVO_TRY_TIME(off_m, in.digits(2));
    if (off_h > 23 || off_m > 59) return std::unexpected(std::string(kOutOfRange));
    // Offsets east of UTC are positive; subtracting them from local time gives UTC.
    offset_seconds = offset_sign * static_cast<std::int64_t>(off_h * 3600 + off_m * 60);
  } else {
    return std::unexpected(std::string(kInvalid));
  }
  if (!in.at_end()) return std::unexpected(std::string(kTrailing));

  // The year range is checked only after the whole text has parsed, so malformed text reports its
  // syntax reason first.
  if (year < kMinYear || year > kMaxYear) return std::unexpected(std::string(kOutOfRange));
  auto local = from_civil(static_cast<int>(year), month, day, hour, minute, second, nanos);
  if (!local) return std::unexpected(std::string(kOutOfRange));
  // For example, 2024-01-01T01:00:00+01:00 gives the local seconds of 01:00 minus 3600, which is
  // 00:00Z. A whole-minute offset keeps the second of the minute, so a leap second stays at :59,
  // but the shift can cross the year range, so from_unix checks again.
  auto utc = from_unix(local->seconds_ - offset_seconds, local->nanos_);
  if (!utc) return std::unexpected(std::string(kOutOfRange));
  return *utc;
}

}  // namespace orvochain_core
