#include "rpc/server.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/log.hpp"
#include "rpc/detail/asio.hpp"
#include "rpc/detail/connection.hpp"
#include "rpc/http_framing.hpp"
#include "rpc/methods.hpp"

namespace orvochain_fullnode_wallet::rpc {

using asio::ip::tcp;

namespace {

unsigned thread_count(unsigned requested) {
  if (requested != 0) return requested;
  return std::max(2U, std::thread::hardware_concurrency());
}

}  // namespace

// Member order matters: everything a connection touches from its destructor
// (shared_, the counters) is declared before io_, so it outlives the handlers
// that io_ destroys last.
struct RpcServer::Impl {
  Impl(orvochain_core::SharedBlockchain chain, RpcServerOptions opts)
      : options(std::move(opts)),
        workers(thread_count(options.worker_threads)),
        acceptor_strand(asio::make_strand(io)),
        acceptor(acceptor_strand),
        accept_timer(acceptor_strand) {
    shared.chain = std::move(chain);
    shared.methods = options.methods != nullptr ? options.methods : &default_method_table();
    shared.read_timeout = options.read_timeout;
    shared.write_timeout = options.write_timeout;
    shared.drain_timeout = options.drain_timeout;
    shared.workers = &workers;
    shared.connection_closed = [this] { connection_closed(); };
  }

  ~Impl() { stop(); }

  void do_accept();
  void connection_closed();
  void stop();

  RpcServerOptions options;
  detail::ConnectionShared shared;

  std::mutex mutex;  // guards active and accept_paused; a leaf lock, never held over I/O
  std::size_t active = 0;
  bool accept_paused = false;
  std::atomic<bool> stopping{false};

  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_guard;
  asio::thread_pool workers;
  asio::strand<asio::io_context::executor_type> acceptor_strand;
  tcp::acceptor acceptor;
  asio::steady_timer accept_timer;
  std::vector<std::thread> io_threads;
  std::uint16_t port = 0;
};

void RpcServer::Impl::do_accept() {
  acceptor.async_accept(asio::make_strand(io), [this](const asio::error_code& ec, tcp::socket socket) {
    if (stopping) return;
    if (ec) {
      if (ec == asio::error::operation_aborted) return;
      orvo_log::error(kListenerLogTarget, "Failed to accept connection: {}", ec.message());
      // Typically out of descriptors: retrying at once would spin.
      accept_timer.expires_after(options.accept_error_pause);
      accept_timer.async_wait([this](const asio::error_code& wait_ec) {
        if (!wait_ec && !stopping) do_accept();
      });
      return;
    }
    bool keep_accepting;
    {
      std::lock_guard lock(mutex);
      ++active;
      keep_accepting = active < options.max_connections;
      if (!keep_accepting) accept_paused = true;
    }
    std::make_shared<detail::Connection>(std::move(socket), shared)->start();
    if (keep_accepting) do_accept();
  });
}

void RpcServer::Impl::connection_closed() {
  bool resume = false;
  {
    std::lock_guard lock(mutex);
    --active;
    if (accept_paused && active < options.max_connections && !stopping) {
      accept_paused = false;
      resume = true;
    }
  }
  if (resume) asio::post(acceptor_strand, [this] { do_accept(); });
}

void RpcServer::Impl::stop() {
  if (stopping.exchange(true)) return;
  work_guard.reset();
  io.stop();
  for (auto& t : io_threads) {
    if (t.joinable()) t.join();
  }
  asio::error_code ignored;
  acceptor.close(ignored);
  // Handlers already running (perhaps waiting for the chain store) finish; the
  // writes they post go nowhere, and io's destructor frees those connections.
  workers.join();
}

std::expected<std::unique_ptr<RpcServer>, std::string> RpcServer::start(orvochain_core::SharedBlockchain chain,
                                                                        std::uint16_t port,
                                                                        RpcServerOptions options) {
  const std::string address_text = fmt::format("{}:{}", options.bind_address, port);
  orvo_log::info(kListenerLogTarget, "🚀 Starting simple RPC server on {}", address_text);

  if (!chain) return std::unexpected(std::string("no chain store to serve"));
  asio::error_code ec;
  const auto address = asio::ip::make_address_v4(options.bind_address, ec);
  if (ec) return std::unexpected(fmt::format("invalid listen address {}: {}", options.bind_address, ec.message()));

  auto impl = std::make_shared<Impl>(std::move(chain), std::move(options));
  const tcp::endpoint endpoint(address, port);
  auto& acceptor = impl->acceptor;
  if (acceptor.open(endpoint.protocol(), ec); ec) return std::unexpected(ec.message());
  // As usual for servers on Unix: lets a restarted node bind while old
  // connections linger in TIME_WAIT; a live listener still makes bind fail.
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (acceptor.bind(endpoint, ec); ec) return std::unexpected(ec.message());
  if (acceptor.listen(impl->options.listen_backlog, ec); ec) return std::unexpected(ec.message());
  impl->port = acceptor.local_endpoint(ec).port();
  if (ec) return std::unexpected(ec.message());

  orvo_log::info(kListenerLogTarget, "✅ RPC server listening on {}", address_text);

  impl->work_guard.emplace(impl->io.get_executor());
  asio::post(impl->acceptor_strand, [raw = impl.get()] { raw->do_accept(); });
  const unsigned io_threads = thread_count(impl->options.io_threads);
  for (unsigned i = 0; i < io_threads; ++i) {
    impl->io_threads.emplace_back([raw = impl.get()] {
      for (;;) {
        try {
          raw->io.run();
          return;
        } catch (const std::exception& e) {
          // Handlers do not throw; should one ever do, keep serving.
          orvo_log::error(kListenerLogTarget, "RPC listener thread error: {}", e.what());
        }
      }
    });
  }
  return std::unique_ptr<RpcServer>(new RpcServer(std::move(impl)));
}

RpcServer::RpcServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

RpcServer::~RpcServer() {
  if (impl_) impl_->stop();
}

std::uint16_t RpcServer::port() const { return impl_->port; }

std::size_t RpcServer::active_connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->active;
}

}  // namespace orvochain_fullnode_wallet::rpc
