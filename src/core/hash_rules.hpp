// The two proof-of-work rules that both mining (consensus) and block acceptance
// (core) apply: which header-hash variant a height must use, and how many
// leading zero bits a hash text shows. They live in core because acceptance
// needs them and consensus sits above core; consensus/pow.hpp re-exports them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "crypto/hash.hpp"

namespace orvochain_core {

// (height / 100,000) modulo 3 gives Sha256, Scrypt, Argon2 in that order.
[[nodiscard]] constexpr orvochain_crypto::HashAlgorithm hash_algorithm_for_height(std::uint64_t height) {
  switch ((height / 100'000) % 3) {
    case 0: return orvochain_crypto::HashAlgorithm::Sha256;
    case 1: return orvochain_crypto::HashAlgorithm::Scrypt;
    default: return orvochain_crypto::HashAlgorithm::Argon2;
  }
}

// Leading zero bits of a hash text read as hex (either case, two digits per
// byte). Empty when the text is not hex (odd length or a non-hex character);
// the empty text counts 0. A hash meets difficulty d when the count is >= d.
[[nodiscard]] std::optional<std::uint64_t> leading_zero_bits(std::string_view hash_text);

}  // namespace orvochain_core
