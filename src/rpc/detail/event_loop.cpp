/*
 * Runs one acceptor on a thread of its own, starts each accepted socket as a shared Connection and
 * counts open connections against this loop's cap. At the cap it stops issuing accepts; when a
 * closing connection brings the count back below the cap, a new accept is posted. A failed accept
 * waits accept_error_pause before trying again.
 */
#include "rpc/detail/event_loop.hpp"

#include <exception>
#include <memory>

#include "platform/log.hpp"
#include "rpc/detail/connection.hpp"

namespace orvochain_fullnode_wallet::rpc::detail {

using asio::ip::tcp;

EventLoop::EventLoop(const ListenerSettings& settings, std::size_t max_connections)
    : settings_(settings), max_connections_(max_connections) {}

EventLoop::~EventLoop() { stop(); }

// The descriptor is taken as an IPv4 socket; on failure the error message is returned.
std::expected<void, std::string> EventLoop::adopt(int listener) {
  asio::error_code ec;
  if (acceptor_.assign(tcp::v4(), listener, ec); ec) return std::unexpected(ec.message());
  return {};
}

void EventLoop::start() {
  asio::post(io_, [this] { accept_next(); });
  thread_ = std::thread([this] {
    // The work guard keeps run() from returning while no handler is pending; io_.stop() ends it.
    auto work = asio::make_work_guard(io_);
    for (;;) {
      try {
        io_.run();
        return;
      } catch (const std::exception& e) {
        // Handlers do not throw; should one ever do, keep serving.
        orvo_log::error(kListenerLogTarget, "RPC listener thread error: {}", e.what());
      }
    }
  });
}

void EventLoop::stop() {
  // The exchange makes a second call, such as the destructor's after an explicit stop, do nothing.
  if (stopping_.exchange(true)) return;
  io_.stop();
  if (thread_.joinable()) thread_.join();
  asio::error_code ignored;
  acceptor_.close(ignored);
}

void EventLoop::accept_next() {
  acceptor_.async_accept(peer_, [this](const asio::error_code& ec, tcp::socket socket) {
    on_accept(ec, std::move(socket));
  });
}

void EventLoop::on_accept(const asio::error_code& ec, tcp::socket socket) {
  if (stopping_) return;
  if (ec) {
    if (ec == asio::error::operation_aborted) return;
    orvo_log::error(kListenerLogTarget, "Failed to accept connection: {}", ec.message());
    // Typically out of descriptors: retrying at once would spin.
    accept_pause_.expires_after(settings_.accept_error_pause);
    accept_pause_.async_wait([this](const asio::error_code& wait_ec) {
      if (!wait_ec && !stopping_) accept_next();
    });
    return;
  }
  // Counted before the Connection starts. Example: with a cap of 4, the fourth accept makes open
  // 4, so no accept follows until a close drops the count to 3.
  const std::size_t open = active_.fetch_add(1, std::memory_order_relaxed) + 1;
  std::make_shared<Connection>(*this, std::move(socket), peer_)->start();
  if (open < max_connections_) {
    accept_next();
  } else {
    accept_paused_ = true;
  }
}

void EventLoop::connection_closed() {
  const std::size_t open = active_.fetch_sub(1, std::memory_order_relaxed) - 1;
  // Connections end on this loop's thread, except when the loop itself is
  // destroyed; then nothing resumes.
  if (stopping_ || !accept_paused_ || open >= max_connections_) return;
  // Posted rather than called, since this runs inside a Connection's destructor.
  accept_paused_ = false;
  asio::post(io_, [this] { accept_next(); });
}

}  // namespace orvochain_fullnode_wallet::rpc::detail
