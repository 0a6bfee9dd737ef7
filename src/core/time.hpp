// UTC times of block and transaction records, with their canonical text
// (RFC 3339, "Z", fraction of 0, 3, 6 or 9 digits) and an RFC 3339 reader.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvochain_core {

// Seconds since 1970-01-01T00:00:00Z plus nanoseconds. A leap second is held as
// the preceding second with nanos in [1e9, 2e9). Every value has a year in
// [kMinYear, kMaxYear]; the writer and the reader cover exactly that range, so
// whatever is written reads back.
class UtcTime {
 public:
  static constexpr int kMinYear = -32767;
  static constexpr int kMaxYear = 32767;

  constexpr UtcTime() = default;  // the UNIX epoch

  // The platform clock, nanoseconds included.
  [[nodiscard]] static UtcTime now();
  // Nullopt when nanos >= 2e9 or the time falls outside the year range.
  [[nodiscard]] static std::optional<UtcTime> from_unix(std::int64_t seconds, std::uint32_t nanos = 0);
  // Calendar fields in UTC; nullopt for an invalid date or time of day
  // (second 60 is the leap second). Offsets are not involved here.
  [[nodiscard]] static std::optional<UtcTime> from_civil(int year, unsigned month, unsigned day, unsigned hour,
                                                         unsigned minute, unsigned second, std::uint32_t nanos = 0);

  // Whole UNIX seconds (a leap second counts as the second before it).
  [[nodiscard]] constexpr std::int64_t unix_seconds() const { return seconds_; }
  // Nanoseconds within the second, 1e9 or more during a leap second.
  [[nodiscard]] constexpr std::uint32_t nanos() const { return nanos_; }

  // "2026-12-13T20:19:43.120Z": the canonical text of records.
  [[nodiscard]] std::string to_canonical_text() const;
  // The same but the offset spelled "+00:00" (transaction lists of the RPC server).
  [[nodiscard]] std::string to_rfc3339_numeric_offset() const;
  // Byte length of to_canonical_text() without building it.
  [[nodiscard]] std::size_t canonical_text_size() const;

  // RFC 3339 date-time with "Z" or a numeric offset, fraction of 1 to 9
  // digits, converted to UTC. Years may carry a sign and more than four digits
  // (as the writer writes years beyond 9999). The error names the reason:
  // invalid characters, premature end, trailing input, or out of range.
  [[nodiscard]] static std::expected<UtcTime, std::string> parse_rfc3339(std::string_view text);

  friend constexpr bool operator==(const UtcTime&, const UtcTime&) = default;
  friend constexpr auto operator<=>(const UtcTime&, const UtcTime&) = default;

 private:
  constexpr UtcTime(std::int64_t seconds, std::uint32_t nanos) : seconds_(seconds), nanos_(nanos) {}
  std::int64_t seconds_ = 0;
  std::uint32_t nanos_ = 0;
};

}  // namespace orvochain_core
