// The outside endpoints the node talks to: the peer registry (its list, static
// list, registration and built-in "/rpc" endpoint hang under one base URL), the
// fixed seed JSON-RPC endpoint and the public-IP echo service.
//
// Build-time defaults point at this machine; the environment variables
// ORVOCHAIN_REGISTRY_URL, ORVOCHAIN_SEED_RPC_URL and ORVOCHAIN_IP_ECHO_URL
// override them at run time (a value holding control characters is ignored,
// with a warning).
#pragma once

#include <string>

namespace orvochain_fullnode_wallet::peer_discovery {

struct NetworkEndpoints {
  std::string registry_base;  // scheme://host[:port], no trailing "/"
  std::string seed_rpc_url;   // whole URL of the fixed plain-HTTP endpoint
  std::string ip_echo_url;    // whole URL of the echo service

  // Defaults from the build, then the environment overrides (empty values ignored).
  [[nodiscard]] static NetworkEndpoints from_environment();

  [[nodiscard]] std::string registry_rpc_url() const { return registry_base + "/rpc"; }
  [[nodiscard]] std::string registry_list_url() const { return registry_base + "/api/peer-registration.php"; }
  [[nodiscard]] std::string registration_url() const { return registry_list_url(); }
  [[nodiscard]] std::string static_list_url() const { return registry_base + "/peers-production.json"; }
  // The echo URL with the query "format=json".
  [[nodiscard]] std::string ip_echo_query_url() const;
  // Host of the registry URL in force; empty when it has none.
  [[nodiscard]] std::string registry_host() const;
};

}  // namespace orvochain_fullnode_wallet::peer_discovery
