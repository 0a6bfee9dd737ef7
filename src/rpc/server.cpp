#include "rpc/server.hpp"

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/log.hpp"
#include "rpc/detail/asio.hpp"
#include "rpc/detail/event_loop.hpp"
#include "rpc/http_framing.hpp"
#include "rpc/methods.hpp"

namespace orvochain_fullnode_wallet::rpc {

using asio::ip::tcp;

namespace {

// Descriptors kept for the rest of the node (the chain store's files, peers,
// the window) when the connection cap is fitted to the descriptor limit.
constexpr rlim_t kReservedDescriptors = 512;

unsigned core_count() { return std::max(1U, std::thread::hardware_concurrency()); }

// Raises the soft descriptor limit to the hard one and returns the cap that fits
// under it.
std::size_t fit_to_descriptor_limit(std::size_t max_connections) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return max_connections;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return max_connections;
  const rlim_t room = limit.rlim_cur > 2 * kReservedDescriptors ? limit.rlim_cur - kReservedDescriptors
                                                                 : limit.rlim_cur / 2;
  if (max_connections <= room) return max_connections;
  orvo_log::warn(kListenerLogTarget, "RPC connection cap lowered from {} to {} by the descriptor limit",
                 max_connections, room);
  return static_cast<std::size_t>(room);
}

}  // namespace

struct RpcServer::Impl {
  explicit Impl(RpcServerOptions opts)
      : options(std::move(opts)),
        workers(options.worker_threads != 0 ? options.worker_threads : std::max(2U, core_count())) {}

  ~Impl() { stop(); }

  void stop() {
    for (auto& loop : loops) loop->stop();
    // A worker may still post an answer to a loop: the loops are destroyed after.
    workers.join();
    loops.clear();
  }

  RpcServerOptions options;
  detail::ListenerSettings settings;
  asio::thread_pool workers;
  std::vector<std::unique_ptr<detail::EventLoop>> loops;
  std::uint16_t port = 0;
};

std::expected<std::unique_ptr<RpcServer>, std::string> RpcServer::start(orvochain_core::SharedBlockchain chain,
                                                                        std::uint16_t port,
                                                                        RpcServerOptions options) {
  const std::string address_text = fmt::format("{}:{}", options.bind_address, port);
  orvo_log::info(kListenerLogTarget, "🚀 Starting simple RPC server on {}", address_text);

  if (!chain) return std::unexpected(std::string("no chain store to serve"));
  asio::error_code ec;
  const auto address = asio::ip::make_address_v4(options.bind_address, ec);
  if (ec) return std::unexpected(fmt::format("invalid listen address {}: {}", options.bind_address, ec.message()));

  auto impl = std::make_unique<Impl>(std::move(options));
  auto& settings = impl->settings;
  settings.chain = std::move(chain);
  settings.methods = impl->options.methods != nullptr ? impl->options.methods : &default_method_table();
  settings.read_timeout = impl->options.read_timeout;
  settings.write_timeout = impl->options.write_timeout;
  settings.drain_timeout = impl->options.drain_timeout;
  settings.accept_error_pause = impl->options.accept_error_pause;
  settings.workers = &impl->workers;

  // One listening socket; each loop accepts from it through a descriptor of its
  // own. (Separate sockets on one port would need SO_REUSEPORT, which would also
  // let a second node bind the same port instead of failing.)
  asio::io_context setup_io;
  tcp::acceptor listener(setup_io);
  const tcp::endpoint endpoint(address, port);
  if (listener.open(endpoint.protocol(), ec); ec) return std::unexpected(ec.message());
  // As usual for servers on Unix: lets a restarted node bind while old
  // connections linger in TIME_WAIT; a live listener still makes bind fail.
  listener.set_option(tcp::acceptor::reuse_address(true), ec);
  if (listener.bind(endpoint, ec); ec) return std::unexpected(ec.message());
  if (listener.listen(impl->options.listen_backlog, ec); ec) return std::unexpected(ec.message());
  impl->port = listener.local_endpoint(ec).port();
  if (ec) return std::unexpected(ec.message());

  // The cap is shared out among the loops, each stopping at its own share.
  const std::size_t cap = fit_to_descriptor_limit(std::max<std::size_t>(1, impl->options.max_connections));
  const std::size_t loop_count =
      std::min<std::size_t>(cap, impl->options.io_threads != 0 ? impl->options.io_threads : core_count());
  for (std::size_t i = 0; i < loop_count; ++i) {
    const int descriptor = ::dup(listener.native_handle());
    if (descriptor < 0) return std::unexpected(std::string("cannot share the listening socket: out of descriptors"));
    const std::size_t share = cap / loop_count + (i < cap % loop_count ? 1 : 0);
    auto loop = std::make_unique<detail::EventLoop>(settings, share);
    if (auto adopted = loop->adopt(descriptor); !adopted) {
      ::close(descriptor);
      return std::unexpected(adopted.error());
    }
    impl->loops.push_back(std::move(loop));
  }

  orvo_log::info(kListenerLogTarget, "✅ RPC server listening on {}", address_text);
  for (auto& loop : impl->loops) loop->start();
  return std::unique_ptr<RpcServer>(new RpcServer(std::move(impl)));
}

RpcServer::RpcServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RpcServer::~RpcServer() = default;

std::uint16_t RpcServer::port() const { return impl_->port; }

std::size_t RpcServer::active_connections() const {
  std::size_t total = 0;
  for (const auto& loop : impl_->loops) total += loop->active();
  return total;
}

}  // namespace orvochain_fullnode_wallet::rpc
