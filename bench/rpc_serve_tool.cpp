// Serves the benchmark chain (see rpc_bench_chain.hpp) with the node's RPC
// server on 127.0.0.1 and the listener's default settings, for load tools that
// run outside this process (bench/rpc_vs_nginx.sh). Every per-request log record
// is written to standard error as the node writes it.
//
// Usage: rpc_serve_tool [port [event loops]]   (port 0 or none: the system
// picks one; loops 0 or none: the listener's default, one per core)
// Prints "port <n>" on standard output once listening, then serves until
// SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/log.hpp"
#include "rpc/server.hpp"
#include "rpc_bench_chain.hpp"
#include "support/temp_folder.hpp"

int main(int argc, char** argv) {
  const auto port = static_cast<std::uint16_t>(argc > 1 ? std::atoi(argv[1]) : 0);
  orvo_log::init_from_env();

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Blocked before any thread starts, so that only sigwait below receives them.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  orvo_test::TempFolder folder;
  auto opened = orvochain_core::Blockchain::open(folder.path() / "blockchain.db");
  if (!opened) {
    std::fprintf(stderr, "cannot open the chain: %s\n", opened.error().message().c_str());
    return 1;
  }
  auto chain = std::make_shared<orvo_platform::Mutex<orvochain_core::Blockchain>>(std::move(*opened));
  orvo_bench::build_bench_chain(*chain->lock(), 20);

  orvochain_fullnode_wallet::rpc::RpcServerOptions options;
  options.bind_address = "127.0.0.1";
  if (argc > 2) options.io_threads = static_cast<unsigned>(std::atoi(argv[2]));
  auto server = orvochain_fullnode_wallet::rpc::RpcServer::start(chain, port, options);
  if (!server) {
    std::fprintf(stderr, "cannot start the server: %s\n", server.error().c_str());
    return 1;
  }
  std::printf("port %u\n", static_cast<unsigned>((*server)->port()));
  std::fflush(stdout);

  int received = 0;
  sigwait(&stop_signals, &received);
  server->reset();
  return 0;
}
