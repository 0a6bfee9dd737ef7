// Load runs against a node RPC server on 127.0.0.1 (rpc_serve_tool), for
// bench/rpc_load.sh. Each prints its figures and exits non-zero when a check
// fails. Nothing is timed against a limit here; the script reports.
//
//   rpc_load_tool mixed <port> [requests=100000] [connections=256]
//     Every request on its own connection, one in five malformed (binary junk,
//     half a head then gone, a request over the size cap, bad JSON in an HTTP
//     body); every valid request (block and chain queries, raw and HTTP) must
//     get its exact answer.
//   rpc_load_tool idle <port> [idle=4096] [requests=200]
//     Opens `idle` connections that send nothing, then times normal requests
//     while they stay open.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string kInfo = R"({"jsonrpc":"2.0","id":1,"method":"orvo_getBlockchainInfo","params":[]})";
const std::string kBlock = R"({"jsonrpc":"2.0","id":1,"method":"orvo_getBlockByNumber","params":[2]})";
const std::string kInvalid = R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})";

std::string http_post(const std::string& body) {
  return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends the request (optionally half-closing) and reads until the server
// closes; empty when the connection failed.
std::string round_trip(std::uint16_t port, std::string_view request, bool close_send = false) {
  const int fd = connect_to(port);
  if (fd < 0) return {};
  while (!request.empty()) {
    const ssize_t n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    request.remove_prefix(static_cast<std::size_t>(n));
  }
  if (close_send) ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buf[16384];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

std::string body_of(const std::string& response) {
  auto pos = response.find("\r\n\r\n");
  return pos == std::string::npos ? response : response.substr(pos + 4);
}

int run_mixed(std::uint16_t port, int requests, int connections) {
  const std::string info_answer = round_trip(port, kInfo);
  const std::string block_answer = round_trip(port, kBlock);
  if (!info_answer.starts_with(R"({"id":1,"jsonrpc":"2.0","result":{)") ||
      !block_answer.starts_with(R"({"id":1,"jsonrpc":"2.0","result":{"block":)")) {
    std::fprintf(stderr, "unexpected reference answers\n");
    return 1;
  }
  const std::string oversized =
      R"({"id":1,"method":"chain_getHeight","params":[")" + std::string(20000, 'a') + R"("]})";

  std::atomic<int> next{0}, valid_sent{0}, valid_ok{0}, malformed_sent{0}, malformed_ok{0};
  const auto started = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < connections; ++t) {
    threads.emplace_back([&] {
      for (int i; (i = next.fetch_add(1)) < requests;) {
        bool ok = false;
        const int kind = i % 20;  // 0..3 malformed: one request in five
        switch (kind) {
          case 0:  // binary junk
            ok = round_trip(port, "\x16\x03\x01\x02\x00 junk") == kInvalid;
            break;
          case 1: {  // half a head, then gone: nothing to check but that the server carries on
            const int fd = connect_to(port);
            ok = fd >= 0 && ::send(fd, "POST / HTTP/1.1\r\nContent-Le", 28, MSG_NOSIGNAL) == 28;
            if (fd >= 0) ::close(fd);
            break;
          }
          case 2:  // over the size cap: cut, so the JSON fails
            ok = round_trip(port, oversized, true) == kInvalid;
            break;
          case 3:  // bad JSON in an HTTP body
            ok = body_of(round_trip(port, http_post("{\"id\":1,\"method\":"))) == kInvalid;
            break;
          case 4:
          case 5:
          case 6:
            ok = body_of(round_trip(port, http_post(kBlock))) == block_answer;
            break;
          case 7:
          case 8:
            ok = round_trip(port, kInfo) == info_answer;  // raw
            break;
          default:
            ok = body_of(round_trip(port, http_post(kInfo))) == info_answer;
        }
        const bool malformed = kind < 4;
        (malformed ? malformed_sent : valid_sent)++;
        if (ok) (malformed ? malformed_ok : valid_ok)++;
      }
    });
  }
  for (auto& th : threads) th.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const bool server_alive = round_trip(port, kInfo) == info_answer;
  std::printf("mixed: %d requests on %d concurrent connections in %.1f s (%.0f/s)\n", requests, connections, seconds,
              requests / seconds);
  std::printf("  valid: %d sent, %d answered exactly, %d lost\n", valid_sent.load(), valid_ok.load(),
              valid_sent.load() - valid_ok.load());
  std::printf("  malformed: %d sent, %d handled as expected\n", malformed_sent.load(), malformed_ok.load());
  std::printf("  server answering afterwards: %s\n", server_alive ? "yes" : "NO");
  return valid_ok == valid_sent && malformed_ok == malformed_sent && server_alive ? 0 : 1;
}

int run_idle(std::uint16_t port, int idle, int requests) {
  const std::string info_answer = body_of(round_trip(port, http_post(kInfo)));
  std::vector<int> open;
  open.reserve(static_cast<std::size_t>(idle));
  for (int i = 0; i < idle; ++i) {
    const int fd = connect_to(port);
    if (fd < 0) {
      std::fprintf(stderr, "idle connection %d failed\n", i);
      return 1;
    }
    open.push_back(fd);
  }
  std::vector<double> ms;
  int wrong = 0;
  const auto deadline_start = Clock::now();
  for (int i = 0; i < requests; ++i) {
    const auto t0 = Clock::now();
    const bool ok = body_of(round_trip(port, http_post(kInfo))) == info_answer;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!ok) ++wrong;
  }
  const double spent = std::chrono::duration<double>(Clock::now() - deadline_start).count();
  // Still open? A connection the server closed reads end of stream at once.
  int still_open = 0;
  for (int fd : open) {
    char c;
    const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ++still_open;
    ::close(fd);
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  std::printf("idle: %d idle connections, %d requests in %.2f s; %d still open afterwards\n", idle, requests, spent,
              still_open);
  std::printf("  latency ms: median %.2f, p99 %.2f, max %.2f; wrong answers %d\n", at(0.5), at(0.99), ms.back(),
              wrong);
  return wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s mixed|idle <port> [count] [count]\n", argv[0]);
    return 2;
  }
  const std::string_view mode = argv[1];
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[2]));
  auto arg = [&](int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; };
  if (mode == "mixed") return run_mixed(port, arg(3, 100000), arg(4, 256));
  if (mode == "idle") return run_idle(port, arg(3, 4096), arg(4, 200));
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 2;
}
