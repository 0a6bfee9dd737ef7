// The "state_snapshot" record: accounts as (address, Account) pairs, then
// contract storage as (contract, [(key, bytes)]) pairs, in the compact encoding.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/encoding.hpp"
#include "core/snapshot.hpp"
#include "core/state.hpp"

namespace orvochain_core {

[[nodiscard]] std::vector<std::uint8_t> encode_state_snapshot(const StateSnapshot& snapshot);
// The same bytes as encode_state_snapshot(state.capture()), without the copy.
[[nodiscard]] std::vector<std::uint8_t> encode_state_snapshot(const State& state);
// Trailing bytes are ignored; no partial record on failure.
[[nodiscard]] DecodeResult<StateSnapshot> decode_state_snapshot(std::span<const std::uint8_t> bytes);

}  // namespace orvochain_core
