// The node's RPC server as a client meets it: each input is sent over loopback
// TCP to a real listener (its event loop, request reader, HTTP framing,
// envelope and the full method table, state-changing methods included) over a
// real chain store in a temp folder, and the answer is read until the server
// closes. Every request gets a well-formed answer, nothing crashes or hangs,
// and a state-changing call that the server refuses leaves the state exactly
// as it was.
//
// Input: byte 0 holds whether the client half-closes after sending (bit 0; when
// it does not, an unfinished request is answered at the read timeout) and the
// segment size (the other bits; 0 means one write); the rest is what the
// client sends.
//
// Leaks are checked when the run ends (rpc_request_fuzz.options turns off
// libFuzzer's check after each input): that check runs while the server's
// threads work on, and now and then reports what a live event-loop thread still
// holds in its thread-local caches as lost.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/chain.hpp"
#include "core/json.hpp"
#include "core/snapshot_codec.hpp"
#include "platform/log.hpp"
#include "rpc/http_framing.hpp"
#include "rpc/server.hpp"
#include "rpc/utf8_text.hpp"
#include "rpc/write_access.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvochain_fullnode_wallet::rpc;
using namespace std::chrono_literals;

// Write methods grow the state without bound and every write persists it, so
// the store is started afresh now and then to keep executions fast.
constexpr unsigned kRequestsPerChain = 1000;
// Only inputs that neither finish nor half-close wait for this.
constexpr auto kReadTimeout = 50ms;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

struct Node {
  fs::path folder;
  orvochain_core::SharedBlockchain chain;
  std::unique_ptr<RpcServer> server;
  unsigned served = 0;

  void reopen() {
    close();
    std::string pattern = (fs::temp_directory_path() / "orvo-rpc-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    auto opened = orvochain_core::Blockchain::open(folder / "blockchain.db");
    if (!opened) std::abort();
    chain = std::make_shared<orvo_platform::Mutex<orvochain_core::Blockchain>>(std::move(*opened));
    RpcServerOptions options;
    options.bind_address = "127.0.0.1";
    options.io_threads = 1;
    options.worker_threads = 1;
    options.read_timeout = kReadTimeout;
    options.drain_timeout = kReadTimeout;
    auto started = RpcServer::start(chain, 0, options);
    if (!started) std::abort();
    server = std::move(*started);
    served = 0;
  }
  void close() {
    server.reset();
    chain.reset();
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }
};

// Never destroyed by a static destructor: RocksDB sets up statics of its own on
// the first open, and those are torn down before a static Node would be.
// close_node() is registered after that first open, so it runs before them.
Node& node() {
  static Node* n = new Node;
  return *n;
}

void close_node() { node().close(); }

std::vector<std::uint8_t> state_bytes(const orvochain_core::SharedBlockchain& chain) {
  return orvochain_core::encode_state_snapshot(chain->lock()->state());
}

struct Exchange {
  std::string answer;
  // False when the client itself took longer than the server's read timeout to
  // send (a loaded machine): the server may then rightly have dropped the
  // connection as idle before the request arrived.
  bool timely = true;
};

// Sends the input and returns everything the server wrote until it closed.
Exchange exchange(std::uint16_t port, std::string_view sent, std::size_t segment, bool half_close) {
  const auto started = std::chrono::steady_clock::now();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) std::abort();
  timeval tv{10, 0};  // far beyond any answer: running into it is a hang
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // libFuzzer's timeout alarm interrupts blocking calls now and then; an
  // interrupted connect goes on by itself.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINTR) std::abort();
    pollfd writable{fd, POLLOUT, 0};
    while (::poll(&writable, 1, -1) < 0 && errno == EINTR) {
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) std::abort();
  }
  while (!sent.empty()) {
    const std::size_t take = segment == 0 ? sent.size() : std::min(segment, sent.size());
    // The server stops reading at its cap and may close before the rest is sent.
    const ssize_t n = ::send(fd, sent.data(), take, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent.remove_prefix(static_cast<std::size_t>(n));
  }
  if (half_close) ::shutdown(fd, SHUT_WR);
  const bool timely = std::chrono::steady_clock::now() - started < kReadTimeout / 2;
  std::string answer;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) std::abort();  // the server never closed
      break;                                                      // a reset: checked below
    }
    answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return {std::move(answer), timely};
}

orvochain_core::Json json_object(std::string_view text) {
  auto reply = orvochain_core::parse_json(text);
  if (!reply || !reply->is_object()) std::abort();
  return *reply;
}

// True when the reply refuses a state-changing call.
bool refused_write(const orvochain_core::Json& reply) {
  auto result = reply.find("result");
  if (result == reply.end() || !result->is_object()) return false;
  auto error = result->find("error");
  return error != result->end() && error->is_string() &&
         (*error == std::string(kBrowserWriteRefused) || *error == std::string(kRemoteWriteRefused));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Handlers print progress lines on standard output and the listener logs each
  // request; neither helps here.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  orvo_log::init("orvochain_fullnode_wallet=off,orvochain_core=off,orvochain_consensus=off,orvochain_crypto=off",
                 orvo_log::Style::never);
  node().reopen();
  std::atexit(close_node);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Node& n = node();
  if (++n.served > kRequestsPerChain) n.reopen();

  const bool half_close = (data[0] & 1) != 0;
  const std::size_t segment = data[0] >> 1;
  const std::string_view sent(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto state_before = state_bytes(n.chain);
  auto [answer, timely] = exchange(n.server->port(), sent, segment, half_close);
  if (!timely && answer.empty()) return 0;
  if (sent.empty()) {
    if (!answer.empty()) std::abort();  // nothing asked, nothing answered
    return 0;
  }
  const std::string text = decode_utf8_lossy(sent.substr(0, kMaxRequestBytes));
  std::string_view body = answer;
  if (is_http_request(text)) {
    if (body.starts_with(kContinue)) body.remove_prefix(kContinue.size());
    constexpr std::string_view kStatus = "HTTP/1.1 200 OK\r\n";
    const auto end_of_head = body.find("\r\n\r\n");
    if (!body.starts_with(kStatus) || end_of_head == std::string_view::npos) std::abort();
    const std::string_view head = body.substr(0, end_of_head + 4);
    body.remove_prefix(end_of_head + 4);
    auto length = header_value(head, "Content-Length");
    if (!length || *length != std::to_string(body.size())) std::abort();
    if (body.empty()) return 0;  // the preflight answer
  }
  const auto reply = json_object(body);
  if (refused_write(reply) && state_bytes(n.chain) != state_before) std::abort();
  return 0;
}
