// Contract queries: orvo_isContractAddress, orvo_getContractCode,
// orvo_getContractInfo, orvo_getDeployedContracts, orvo_verifyContractOwnership.
// Read-only; descriptive values come from contract storage (contract_storage.hpp).
#pragma once

#include <cstdint>
#include <string>

#include "crypto/address.hpp"
#include "rpc/method_table.hpp"

namespace orvochain_fullnode_wallet::rpc {

void register_contract_query_methods(MethodTable& table);

// Added to the first byte of a contract's address by the expected_owner rule.
inline constexpr std::uint8_t kExpectedOwnerOffset = 0x01;

// The owner a contract without a stored owner is reported with, and the one
// ownership claims are checked against: the normalised contract address with
// kExpectedOwnerOffset added (mod 256) to its first byte, in lowercase hex.
// `contract` must be normalised (Address::from_hex).
[[nodiscard]] std::string expected_owner(const orvochain_crypto::Address& contract);

[[nodiscard]] Json is_contract_address(const RpcCall& call);
[[nodiscard]] Json get_contract_code(const RpcCall& call);
[[nodiscard]] Json get_contract_info(const RpcCall& call);
[[nodiscard]] Json get_deployed_contracts(const RpcCall& call);
[[nodiscard]] Json verify_contract_ownership(const RpcCall& call);

}  // namespace orvochain_fullnode_wallet::rpc
