/*
 * Shortens UTF-8 texts either by code point counts or by a caller's fit test, cutting only between
 * code points through the core unicode helpers. The fit-based cuts binary-search the head length.
 * The kept-end variant runs cut_to_fit on the head alone, with a test that appends the kept bytes
 * to each candidate.
 */
#include "gui/text_cuts.hpp"

#include <algorithm>

#include "core/unicode_text.hpp"

namespace orvochain_fullnode_wallet::gui {

std::string head_with_dots(std::string_view text, std::size_t n, bool always_dots) {
  const std::string_view head = orvochain_core::first_code_points(text, n);
  // A text of n or fewer code points comes back whole: "abc" with n 3 stays "abc", and becomes
  // "abc..." only with always_dots.
  if (head.size() == text.size() && !always_dots) return std::string(text);
  return std::string(head) + "...";
}

std::string head_and_tail(std::string_view text, std::size_t head, std::size_t tail, std::string_view ellipsis) {
  // A text of exactly head + tail code points stays whole too, since cutting it would drop
  // nothing.
  if (orvochain_core::code_point_count(text) <= head + tail) return std::string(text);
  std::string out(orvochain_core::first_code_points(text, head));
  out += ellipsis;
  out += orvochain_core::last_code_points(text, tail);
  return out;
}

std::string cut_to_fit(std::string_view text, const std::function<bool(std::string_view)>& fits) {
  constexpr std::string_view kEllipsis = "…";
  if (fits(text)) return std::string(text);
  const auto head = [&](std::size_t n) { return std::string(orvochain_core::first_code_points(text, n)) += kEllipsis; };
  // The largest n in [0, count) whose head fits; none: n = 0 ("…" alone).
  std::size_t low = 0, high = orvochain_core::code_point_count(text);
  // Keeps head(low) fitting or low at 0, and head(high) not fitting or high at the count; for
  // example, a count of 8 first tries 4.
  while (high - low > 1) {
    const std::size_t mid = low + (high - low) / 2;
    if (fits(head(mid))) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return head(low);
}

std::string cut_to_fit_keeping_end(std::string_view text, std::size_t kept_end,
                                   const std::function<bool(std::string_view)>& fits) {
  if (fits(text)) return std::string(text);
  // A kept_end larger than the text keeps all of it as the end and leaves an empty head.
  const std::string_view end = text.substr(text.size() - std::min(kept_end, text.size()));
  const std::string_view head = text.substr(0, text.size() - end.size());
  const auto fits_before_end = [&](std::string_view shown_head) {
    std::string shown(shown_head);
    shown += end;
    return fits(shown);
  };
  // With no end, or with "…" and the end together not fitting, the whole text is cut without
  // keeping its end.
  if (end.empty() || !fits_before_end("…")) return cut_to_fit(text, fits);
  std::string shown = cut_to_fit(head, fits_before_end);
  shown += end;
  return shown;
}

}  // namespace orvochain_fullnode_wallet::gui
