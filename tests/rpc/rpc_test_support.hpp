// Shared pieces of the RPC tests: a chain store in a temp folder, a call helper
// for the dispatcher, and a raw loopback TCP client that can split a request
// over several writes and reads the answer until the server closes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/chain.hpp"
#include "core/json.hpp"
#include "platform/log.hpp"
#include "rpc/dispatcher.hpp"
#include "support/temp_folder.hpp"

namespace orvo_rpc_test {

// The fixed head of every HTTP answer, for a body of `length` bytes.
inline std::string head_for(std::size_t length) {
  return "HTTP/1.1 200 OK\r\n"
         "Content-Type: application/json; charset=utf-8\r\n"
         "Content-Length: " +
         std::to_string(length) +
         "\r\n"
         "Access-Control-Allow-Origin: *\r\n"
         "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
         "Access-Control-Allow-Headers: Content-Type, Authorization\r\n"
         "Access-Control-Max-Age: 86400\r\n"
         "Connection: close\r\n"
         "\r\n";
}

using orvochain_core::Json;

// A fresh chain store (local genesis) in its own temp folder.
class TestChain {
 public:
  TestChain() {
    auto opened = orvochain_core::Blockchain::open(folder_.path() / "blockchain.db");
    if (!opened) {
      ADD_FAILURE() << "opening the chain failed: " << opened.error().message();
      return;
    }
    chain_ = std::make_shared<orvo_platform::Mutex<orvochain_core::Blockchain>>(std::move(*opened));
  }
  [[nodiscard]] const orvochain_core::SharedBlockchain& shared() const { return chain_; }
  [[nodiscard]] auto lock() const { return chain_->lock(); }

 private:
  orvo_test::TempFolder folder_;
  orvochain_core::SharedBlockchain chain_;
};

// The parsed reply of one request through the dispatcher (no sockets).
inline Json call(const orvochain_core::SharedBlockchain& chain, std::string_view method, const Json& params,
                 Json id = 1) {
  Json request = Json::object();
  request["jsonrpc"] = "2.0";
  request["id"] = std::move(id);
  request["method"] = std::string(method);
  if (!params.is_discarded()) request["params"] = params;
  auto reply = orvochain_core::parse_json(
      orvochain_fullnode_wallet::rpc::process_rpc_request(orvochain_core::dump_compact(request), chain));
  EXPECT_TRUE(reply.has_value());
  return reply ? *reply : Json();
}
// The `result` member of such a reply.
inline Json call_result(const orvochain_core::SharedBlockchain& chain, std::string_view method, const Json& params) {
  Json reply = call(chain, method, params);
  return reply.is_object() && reply.contains("result") ? reply["result"] : Json(Json::value_t::discarded);
}
// A request without `params`.
inline Json no_params() { return Json(Json::value_t::discarded); }

inline Json parse(std::string_view text) {
  auto parsed = orvochain_core::parse_json(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? *parsed : Json();
}

// Quiets the per-request info records of the listener (and the ledger's trace)
// while it lives, for tests that send many requests; warnings and errors still show.
class QuietListenerLogs {
 public:
  QuietListenerLogs() {
    orvo_log::init("orvochain_fullnode_wallet::blockchain_node=warn", orvo_log::Style::never);
  }
  ~QuietListenerLogs() { orvo_log::init("", orvo_log::Style::never); }
  QuietListenerLogs(const QuietListenerLogs&) = delete;
  QuietListenerLogs& operator=(const QuietListenerLogs&) = delete;
};

class TcpClient {
 public:
  explicit TcpClient(std::uint16_t port, std::chrono::milliseconds receive_timeout = std::chrono::seconds(20)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(receive_timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((receive_timeout.count() % 1000) * 1000);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;
  ~TcpClient() {
    if (fd_ >= 0) ::close(fd_);
  }

  [[nodiscard]] bool connected() const { return connected_; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void close_send() { ::shutdown(fd_, SHUT_WR); }

  // Exactly `n` bytes, or fewer when the server closes first.
  std::string read_exact(std::size_t n) {
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::recv(fd_, out.data() + got, n - got, 0);
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return out;
  }

  // Everything the server sends, and whether it ended with the server's close
  // (rather than the receive timeout or a reset).
  struct Received {
    std::string bytes;
    bool closed = false;
  };
  Received read_until_close() {
    Received got;
    char buf[8192];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        got.closed = n == 0;
        return got;
      }
      got.bytes.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Everything the server sends until it closes (or the receive timeout).
  std::string read_all() { return read_until_close().bytes; }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Sends the pieces one write each (pausing between them so that they arrive as
// separate segments), optionally half-closes, and returns the whole answer.
inline std::string round_trip(std::uint16_t port, const std::vector<std::string>& pieces, bool close_send = false,
                            std::chrono::milliseconds pause = std::chrono::milliseconds(50)) {
  TcpClient client(port);
  EXPECT_TRUE(client.connected());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(pause);
    client.send(pieces[i]);
  }
  if (close_send) client.close_send();
  return client.read_all();
}

inline std::string round_trip(std::uint16_t port, std::string_view request, bool close_send = false) {
  return round_trip(port, std::vector<std::string>{std::string(request)}, close_send);
}

// An HTTP POST with a correct Content-Length.
inline std::string http_post(std::string_view body, std::string_view extra_headers = "") {
  return fmt::format("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n{}Content-Length: {}\r\n\r\n{}",
                     extra_headers, body.size(), body);
}

// The body of an HTTP answer (after the blank line), or the whole text when raw.
inline std::string body_of(const std::string& response) {
  auto pos = response.find("\r\n\r\n");
  return pos == std::string::npos ? response : response.substr(pos + 4);
}

}  // namespace orvo_rpc_test
