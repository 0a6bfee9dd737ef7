// The shortened forms of hashes, addresses and notices that the window shows.
// Cuts fall between code points, never inside one.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orvochain_fullnode_wallet::gui {

// The first `n` code points followed by "..." when the text is longer than `n`
// (`always_dots`: the dots follow even a text that was not cut).
[[nodiscard]] std::string head_with_dots(std::string_view text, std::size_t n, bool always_dots = false);

// A text of more than `head + tail` code points as its first `head`, `ellipsis`
// and its last `tail`; a shorter one whole.
[[nodiscard]] std::string head_and_tail(std::string_view text, std::size_t head, std::size_t tail,
                                        std::string_view ellipsis);

// The whole text when `fits` accepts it, else its longest head followed by
// "…" that `fits` accepts, else "…" alone. `fits` is asked about O(log n)
// candidates and must accept every shorter head of one it accepts (a width
// or a wrapped height that grows with the text).
[[nodiscard]] std::string cut_to_fit(std::string_view text, const std::function<bool(std::string_view)>& fits);

// cut_to_fit for a text whose last `kept_end` bytes (a balance after a name)
// must stay whole: its head is cut, the "…" comes before them. When not even
// "…" and those bytes fit, the whole text is cut as cut_to_fit does.
// `kept_end` must fall between code points.
[[nodiscard]] std::string cut_to_fit_keeping_end(std::string_view text, std::size_t kept_end,
                                                 const std::function<bool(std::string_view)>& fits);

}  // namespace orvochain_fullnode_wallet::gui
