// The validator registry of the consensus object: registration and removal,
// each under the consensus lock only. The node's own members call these under
// the node's lock; the window's jobs call them on a cloned consensus handle
// without it, since the mining thread holds the consensus lock for a whole
// nonce search and the node must not wait for that. Lines go to standard output.
#pragma once

#include "consensus/hybrid.hpp"
#include "core/amount.hpp"
#include "crypto/address.hpp"
#include "node/error.hpp"

namespace orvochain_fullnode_wallet::staking {

// Records `address` as a validator with `stake` base units (at least 1000 ORVO).
[[nodiscard]] NodeResult<void> register_validator(const orvochain_consensus::SharedConsensus& consensus,
                                                  const orvochain_crypto::Address& address,
                                                  orvochain_core::u128 stake);
// Removes the validator record of `address`; "Validator not found" without one.
[[nodiscard]] NodeResult<void> unregister_validator(const orvochain_consensus::SharedConsensus& consensus,
                                                    const orvochain_crypto::Address& address);

}  // namespace orvochain_fullnode_wallet::staking
