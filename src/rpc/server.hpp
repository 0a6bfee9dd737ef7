// The node's JSON-RPC listener: one TCP port serving raw JSON text and minimal
// HTTP/1.1, one request per connection.
//
// Each connection is read until its request is complete (see RequestReader), up
// to 16,384 bytes or the read timeout. The answer is written, the send side is
// shut down and the connection is closed once the peer has closed or the drain
// time has passed, so the answer is not lost to a reset. Concurrent connections
// are capped: at the cap the listener stops accepting and the kernel's backlog
// holds further clients until a slot frees. Every failure stays inside its
// connection.
//
// Threads: one event loop per core, each accepting from the listening socket
// and serving its connections from accept to close, answering a request on the
// spot when its method is quick and the chain store's lock is free. Requests
// that must wait (the lock is busy, or the method writes or scans) run on a pool
// of workers, so a wait never holds up a loop. The destructor stops the loops
// and waits for the workers; requests still waiting for the chain store's lock
// finish first.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "core/chain.hpp"
#include "rpc/method_table.hpp"

namespace orvochain_fullnode_wallet::rpc {

struct RpcServerOptions {
  // The node listens on all IPv4 interfaces; tests bind the loopback address.
  std::string bind_address = "0.0.0.0";
  // Sized for thousands of idle clients; lowered to fit the descriptor limit,
  // whose soft value the listener first raises to the hard one.
  std::size_t max_connections = 16384;
  int listen_backlog = 1024;
  std::chrono::milliseconds read_timeout{5000};   // whole request, from accept
  std::chrono::milliseconds write_timeout{5000};  // whole answer
  // After the answer: how long to wait for the peer's close while discarding
  // whatever it still sends.
  std::chrono::milliseconds drain_timeout{1000};
  // Pause after a failed accept (out of descriptors, for instance) before the next.
  std::chrono::milliseconds accept_error_pause{100};
  unsigned io_threads = 0;      // event loops; 0: one per core
  unsigned worker_threads = 0;  // 0: one per core, at least 2
  // Null: the node's full method table.
  const MethodTable* methods = nullptr;
};

class RpcServer {
 public:
  // Logs "🚀 Starting simple RPC server on <address>:<port>", binds and listens,
  // logs "✅ RPC server listening on ..." and starts serving. Port 0 lets the
  // system choose (see port()). Fails only when the listener cannot be set up;
  // the error text says why (for example the port is in use).
  [[nodiscard]] static std::expected<std::unique_ptr<RpcServer>, std::string> start(
      orvochain_core::SharedBlockchain chain, std::uint16_t port, RpcServerOptions options = {});

  ~RpcServer();
  RpcServer(const RpcServer&) = delete;
  RpcServer& operator=(const RpcServer&) = delete;

  // The bound port (the chosen one when started with port 0).
  [[nodiscard]] std::uint16_t port() const;
  // Connections currently open.
  [[nodiscard]] std::size_t active_connections() const;

  struct Impl;

 private:
  explicit RpcServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvochain_fullnode_wallet::rpc
