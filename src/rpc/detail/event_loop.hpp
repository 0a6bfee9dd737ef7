// One event loop of the RPC listener: a thread running its own io_context,
// which accepts connections from the shared listening socket (through a
// descriptor of its own) and serves them from start to close. Nothing of one
// loop is shared with another; a request that must wait moves to the
// listener's worker pool and its answer comes back to the loop that read it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <thread>

#include "core/chain.hpp"
#include "rpc/detail/asio.hpp"
#include "rpc/http_framing.hpp"
#include "rpc/method_table.hpp"

namespace orvochain_fullnode_wallet::rpc::detail {

// What every loop and connection of one listener reads. Set before the loops
// start and never changed afterwards; the listener keeps it (and the worker
// pool) alive until every loop is gone.
struct ListenerSettings {
  orvochain_core::SharedBlockchain chain;
  const MethodTable* methods = nullptr;
  std::chrono::milliseconds read_timeout{};
  std::chrono::milliseconds write_timeout{};
  std::chrono::milliseconds drain_timeout{};
  std::chrono::milliseconds accept_error_pause{};
  asio::thread_pool* workers = nullptr;  // runs the requests that must wait
};

class EventLoop {
 public:
  // `max_connections`: this loop's share of the listener's cap; at the cap it
  // stops accepting, and the other loops or the kernel's backlog take the rest.
  EventLoop(const ListenerSettings& settings, std::size_t max_connections);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Takes over `listener`, a descriptor of the bound, listening socket.
  [[nodiscard]] std::expected<void, std::string> adopt(int listener);
  void start();
  // Ends the thread. Connections still open are dropped when the loop is
  // destroyed, which must wait until no worker runs a request of this loop.
  void stop();

  // Connections open on this loop; any thread.
  [[nodiscard]] std::size_t active() const { return active_.load(std::memory_order_relaxed); }

  // For this loop's connections.
  [[nodiscard]] const ListenerSettings& settings() const { return settings_; }
  [[nodiscard]] asio::io_context& io() { return io_; }
  // Reused by every read of this loop: only its own thread touches it.
  [[nodiscard]] std::span<char> scratch() { return scratch_; }
  // From each connection's destructor.
  void connection_closed();

 private:
  void accept_next();
  void on_accept(const asio::error_code& ec, asio::ip::tcp::socket socket);

  // Member order matters: what a connection's destructor touches (settings_,
  // the counters, scratch_) is declared before io_, which destroys the
  // connections still open when the loop goes.
  const ListenerSettings& settings_;
  const std::size_t max_connections_;
  std::atomic<std::size_t> active_{0};
  std::atomic<bool> stopping_{false};
  bool accept_paused_ = false;  // loop thread only
  std::array<char, kMaxRequestBytes> scratch_{};

  asio::io_context io_{1};  // one thread runs it
  asio::ip::tcp::acceptor acceptor_{io_};
  asio::ip::tcp::endpoint peer_;  // filled by the pending accept
  asio::steady_timer accept_pause_{io_};
  std::thread thread_;
};

}  // namespace orvochain_fullnode_wallet::rpc::detail
