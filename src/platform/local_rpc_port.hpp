// The port of this program's own JSON-RPC listener as it becomes known. The node
// publishes the port its listener bound (the system's pick for port 0) once it
// binds; the program's clients of its own node (the NFT client, the native
// storage upload, the window's jobs) read it at each request, so they reach the
// listener whatever the command line said, and before it binds they see the
// configured port.
//
// Copies share one value; any thread may read or publish.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace orvo_platform {

class LocalRpcPort {
 public:
  explicit LocalRpcPort(std::uint16_t configured) : port_(std::make_shared<std::atomic<std::uint16_t>>(configured)) {}

  void publish(std::uint16_t bound) const { port_->store(bound, std::memory_order_release); }
  [[nodiscard]] std::uint16_t port() const { return port_->load(std::memory_order_acquire); }
  // "http://127.0.0.1:<port>", no path.
  [[nodiscard]] std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port()); }

 private:
  std::shared_ptr<std::atomic<std::uint16_t>> port_;
};

}  // namespace orvo_platform
