// One JSON-RPC round trip over loopback TCP (connect, send, answer, close), raw
// and over HTTP, against a chain store of 100 blocks (the block asked for holds
// 100 transfers). Floors measured in the same run: the dispatcher alone (no
// socket), and a bare loopback connect / accept / close with no request at all.
// Report the ratios; absolute times drift. Throughput under many clients against
// a web server: bench/rpc_vs_nginx.sh; idle clients and a long mixed load:
// bench/rpc_load.sh.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/chain.hpp"
#include "platform/log.hpp"
#include "rpc/dispatcher.hpp"
#include "rpc/server.hpp"
#include "rpc_bench_chain.hpp"

namespace {

namespace fs = std::filesystem;
using orvochain_fullnode_wallet::rpc::RpcServer;
using orvochain_fullnode_wallet::rpc::RpcServerOptions;

const std::string kInfo = R"({"jsonrpc":"2.0","id":1,"method":"orvo_getBlockchainInfo","params":[]})";
const std::string kBlock = R"({"jsonrpc":"2.0","id":1,"method":"orvo_getBlockByNumber","params":[2]})";
// Prints two trace lines on standard output (the balance lookup and the
// contract check): run with standard output sent elsewhere and the figures to
// --benchmark_out.
const std::string kBalance =
    R"({"jsonrpc":"2.0","id":1,"method":"orvo_getBalance","params":["0x0000000000000000000000000000000000000000"]})";

std::string http_post(const std::string& body) {
  return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct Fixture {
  fs::path folder;
  orvochain_core::SharedBlockchain chain;
  std::unique_ptr<RpcServer> server;

  Fixture() {
    orvo_log::init("orvochain_fullnode_wallet=warn,orvochain_core=warn", orvo_log::Style::never);
    std::string pattern = (fs::temp_directory_path() / "orvo-rpc-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    auto opened = orvochain_core::Blockchain::open(folder / "blockchain.db");
    if (!opened) std::abort();
    chain = std::make_shared<orvo_platform::Mutex<orvochain_core::Blockchain>>(std::move(*opened));
    orvo_bench::build_bench_chain(*chain->lock(), 99);
    RpcServerOptions options;
    options.bind_address = "127.0.0.1";
    auto started = RpcServer::start(chain, 0, options);
    if (!started) std::abort();
    server = std::move(*started);
  }
  ~Fixture() {
    server.reset();
    chain.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
  return fd;
}

// Connect, send, read until the server closes; returns the answer size.
std::size_t round_trip(std::uint16_t port, const std::string& request) {
  const int fd = connect_loopback(port);
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) std::abort();
  std::size_t total = 0;
  char buf[16384];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) total += static_cast<std::size_t>(n);
  ::close(fd);
  return total;
}

void BM_RoundTripRaw_GetBlockchainInfo(benchmark::State& state) {
  const auto port = fixture().server->port();
  for (auto _ : state) benchmark::DoNotOptimize(round_trip(port, kInfo));
}
BENCHMARK(BM_RoundTripRaw_GetBlockchainInfo)->UseRealTime();

void BM_RoundTripHttp_GetBlockchainInfo(benchmark::State& state) {
  const auto port = fixture().server->port();
  const std::string request = http_post(kInfo);
  for (auto _ : state) benchmark::DoNotOptimize(round_trip(port, request));
}
BENCHMARK(BM_RoundTripHttp_GetBlockchainInfo)->UseRealTime();

void BM_RoundTripHttp_GetBlockByNumber(benchmark::State& state) {
  const auto port = fixture().server->port();
  const std::string request = http_post(kBlock);
  for (auto _ : state) benchmark::DoNotOptimize(round_trip(port, request));
}
BENCHMARK(BM_RoundTripHttp_GetBlockByNumber)->UseRealTime();

void BM_RoundTripRaw_GetBalance(benchmark::State& state) {
  const auto port = fixture().server->port();
  for (auto _ : state) benchmark::DoNotOptimize(round_trip(port, kBalance));
}
BENCHMARK(BM_RoundTripRaw_GetBalance)->UseRealTime();
BENCHMARK(BM_RoundTripRaw_GetBalance)->UseRealTime()->Threads(4);

// Floor 1: the same requests through the dispatcher alone.
void BM_Dispatch_GetBlockchainInfo(benchmark::State& state) {
  const auto& chain = fixture().chain;
  for (auto _ : state) benchmark::DoNotOptimize(orvochain_fullnode_wallet::rpc::process_rpc_request(kInfo, chain));
}
BENCHMARK(BM_Dispatch_GetBlockchainInfo);

void BM_Dispatch_GetBlockByNumber(benchmark::State& state) {
  const auto& chain = fixture().chain;
  for (auto _ : state) benchmark::DoNotOptimize(orvochain_fullnode_wallet::rpc::process_rpc_request(kBlock, chain));
}
BENCHMARK(BM_Dispatch_GetBlockByNumber);

void BM_Dispatch_GetBalance(benchmark::State& state) {
  const auto& chain = fixture().chain;
  for (auto _ : state) benchmark::DoNotOptimize(orvochain_fullnode_wallet::rpc::process_rpc_request(kBalance, chain));
}
BENCHMARK(BM_Dispatch_GetBalance);

// Floor 2: a loopback connection that carries nothing: connect, the peer
// accepts and closes, the client sees the close.
void BM_LoopbackConnectAcceptClose(benchmark::State& state) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 128) != 0) {
    std::abort();
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const auto port = ntohs(addr.sin_port);
  std::atomic<bool> stop{false};
  std::thread acceptor([&] {
    while (!stop) {
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd >= 0) ::close(fd);
    }
  });
  for (auto _ : state) {
    const int fd = connect_loopback(port);
    char c;
    benchmark::DoNotOptimize(::recv(fd, &c, 1, 0));
    ::close(fd);
  }
  stop = true;
  ::close(connect_loopback(port));  // wakes the acceptor
  acceptor.join();
  ::close(listener);
}
BENCHMARK(BM_LoopbackConnectAcceptClose)->UseRealTime();

}  // namespace
