// A proof-of-stake validator as the registry keeps it, in memory only.
#pragma once

#include <cstdint>

#include "core/amount.hpp"
#include "core/time.hpp"
#include "crypto/address.hpp"

namespace orvochain_consensus {

struct Validator {
  orvochain_crypto::Address address;
  orvochain_core::u128 stake = 0;  // smallest units
  std::uint64_t blocks_validated = 0;
  orvochain_core::UtcTime registered_at;
  bool is_active = true;

  friend bool operator==(const Validator&, const Validator&) = default;
};

}  // namespace orvochain_consensus
