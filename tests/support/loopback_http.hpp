// Small HTTP servers on 127.0.0.1 for tests: a cpp-httplib server on a port the
// system picks, a "silent" listener that accepts connections but never answers,
// and a port that is known to be closed. Nothing here touches another address.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace orvo_test {

// Register handlers on server() first, then call start().
class LoopbackHttpServer {
 public:
  LoopbackHttpServer() = default;
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;
  ~LoopbackHttpServer() { stop(); }

  httplib::Server& server() { return server_; }

  void start() {
    int listening = -1;
    server_.set_socket_options([&listening](socket_t sock) {
      httplib::default_socket_options(sock);
      listening = sock;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("could not bind a loopback port");
    // The library listens with a backlog of 5. A syncing node opens several
    // connections at once, and those beyond the backlog lose their first SYN
    // and connect only after the kernel's one-second retry; listening again
    // raises the backlog.
    if (listening >= 0) ::listen(listening, 128);
    // The socket listens from here on; the accept loop may start a moment later.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }

  void stop() {
    if (!thread_.joinable()) return;
    // stop() is a no-op until the accept loop runs, so wait for it first.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string url(std::string_view path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

namespace detail {
struct BoundPort {
  int fd;
  int port;
};

inline BoundPort bind_loopback_port0() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket() failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind() to 127.0.0.1:0 failed");
  }
  return {fd, ntohs(addr.sin_port)};
}
}  // namespace detail

// A socket that listens but never accepts: connections succeed through the
// backlog and then hear nothing, so clients run into their timeouts.
class SilentListener {
 public:
  SilentListener() {
    const auto bound = detail::bind_loopback_port0();
    fd_ = bound.fd;
    port_ = bound.port;
    if (::listen(fd_, 16) != 0) {
      ::close(fd_);
      throw std::runtime_error("could not open a silent loopback listener");
    }
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  ~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  std::string url(std::string_view path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback port that nothing listens on. Its socket stays bound (never
// listening) for the rest of the process, so connections are refused at once and
// no other server, in this process or a parallel one, can be handed the port.
inline int closed_loopback_port() { return detail::bind_loopback_port0().port; }  // the socket is kept on purpose

// A loopback port free at the time of the call, for a child process to listen
// on (released here, so another process may take it before the child does).
inline int free_loopback_port() {
  const auto bound = detail::bind_loopback_port0();
  ::close(bound.fd);
  return bound.port;
}

inline std::string closed_loopback_url(std::string_view path = "") {
  return "http://127.0.0.1:" + std::to_string(closed_loopback_port()) + std::string(path);
}

}  // namespace orvo_test
