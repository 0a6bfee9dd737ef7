// The contract deployment job: one orvo_deployContract call to the node's own
// JSON-RPC listener (at the port it bound), the outcome in the banner (a
// failure as a failure) and the new contract in the deployed list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "gui/state.hpp"
#include "wallet/nft_manager.hpp"

namespace orvochain_fullnode_wallet::gui {

// The node's answer to a deployment is a small JSON-RPC reply; a refusal may
// echo the request's bytecode (at most a request's 16 KiB, escaped as JSON). It
// is held to the bound of any answer to a write: a longer answer, or one whose
// document would take more, is a failed call.
inline constexpr std::size_t kMaxDeployReplyBytes = nft_manager::kMaxWriteReplyBytes;
inline constexpr std::size_t kMaxDeployReplyDocumentBytes = nft_manager::kMaxWriteReplyDocumentBytes;

struct DeployRequest {
  std::string deployer;
  std::string bytecode;
  std::uint64_t value = 0;  // base units
  std::uint64_t gas_limit = 0;
};

// False when the job could not start (start_job has reported it).
bool start_deploy_contract_job(FullNodeWalletGUI& gui, DeployRequest request);

}  // namespace orvochain_fullnode_wallet::gui
