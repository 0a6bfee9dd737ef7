// The Mining tab's proof-of-stake panel: the staking wallet, the stake in whole
// ORVO with its live checks, the Start and Stop Staking buttons, and the
// reward schedule by chain height (shown only; nothing pays it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/amount.hpp"
#include "gui/state.hpp"
#include "gui/ui.hpp"

namespace orvochain_fullnode_wallet::gui {

// The stake as typed, in whole ORVO: one optional "+", then decimal digits
// only (leading zeros allowed), within 128 bits.
[[nodiscard]] std::optional<orvochain_core::u128> parse_whole_orvo(std::string_view text);
// The schedule's yearly reward in percent at chain height `h`.
[[nodiscard]] double staking_apy(std::uint64_t h);

void draw_staking_panel(FullNodeWalletGUI& gui, Ui& ui);

// "🔒 Start Staking": checks the choice and the stake again, prints the first
// refusal, or starts the registration.
void start_staking(FullNodeWalletGUI& gui);

}  // namespace orvochain_fullnode_wallet::gui
