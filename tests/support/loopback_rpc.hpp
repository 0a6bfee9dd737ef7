// The node's own JSON-RPC server for tests: on 127.0.0.1, on a port the system
// picks, with small thread pools. Header-only, so only suites that link the RPC
// library pull it in.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "core/chain.hpp"
#include "rpc/server.hpp"

namespace orvo_test {

// Null (with a test failure recorded) when the server cannot start.
inline std::unique_ptr<orvochain_fullnode_wallet::rpc::RpcServer> start_loopback_rpc(
    orvochain_core::SharedBlockchain chain) {
  orvochain_fullnode_wallet::rpc::RpcServerOptions options;
  options.bind_address = "127.0.0.1";
  options.io_threads = 2;
  options.worker_threads = 2;
  auto server = orvochain_fullnode_wallet::rpc::RpcServer::start(std::move(chain), 0, options);
  if (!server) {
    ADD_FAILURE() << "RPC server did not start: " << server.error();
    return nullptr;
  }
  return std::move(*server);
}

}  // namespace orvo_test
