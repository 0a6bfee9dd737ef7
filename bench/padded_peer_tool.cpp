// A peer on 127.0.0.1 for the memory measurement of bench/padded_sync_memory.sh:
// serves a chain of blocks that carry signed transfers over JSON-RPC
// (orvo_getBlockchainInfo, orvo_getBlockByNumber; null for anything else), and
// pads every block reply with a "padding" text of the given size beside
// "block", as a peer that serves large replies would. Padding 0 serves the
// replies as the node's own server does.
//
// Usage: padded_peer_tool BLOCKS PADDING_BYTES [PORT]   (port 0 or none: the
// system picks one). Prints "port <n>" on standard output once listening,
// then serves until SIGINT or SIGTERM.
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/json_form.hpp"
#include "loopback_peer.hpp"

namespace {

std::string rpc_reply(const std::string& result) { return R"({"id":1,"jsonrpc":"2.0","result":)" + result + "}"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s BLOCKS PADDING_BYTES [PORT]\n", argv[0]);
    return 2;
  }
  const int blocks = std::atoi(argv[1]);
  const std::size_t padding_bytes = std::strtoull(argv[2], nullptr, 10);
  const int port = argc > 3 ? std::atoi(argv[3]) : 0;

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Blocked before any thread starts, so that only sigwait below receives them.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const orvo_bench::Peer chain(blocks);
  std::vector<std::string> block_texts;
  for (const auto& block : chain.blocks) block_texts.push_back(orvochain_core::dump_compact(*orvochain_core::write_block_json(block)));
  const std::string info = rpc_reply(R"({"difficulty":1,"height":)" + std::to_string(block_texts.size() - 1) +
                                     R"(,"total_blocks":)" + std::to_string(block_texts.size()) + "}");
  // The padding is written straight from one buffer, so that the peer stays
  // quick and small however large its replies are.
  const std::string padding(padding_bytes, 'p');
  const std::string padding_key = R"(,"padding":")";

  httplib::Server server;
  server.Post("/", [&](const httplib::Request& req, httplib::Response& res) {
    auto request = orvochain_core::parse_json(req.body);
    std::optional<std::size_t> block;
    std::string reply = rpc_reply("null");
    if (request && request->is_object()) {
      const std::string method = request->value("method", std::string{});
      const auto& params = (*request)["params"];
      if (method == "orvo_getBlockchainInfo") {
        reply = info;
      } else if (method == "orvo_getBlockByNumber" && params.is_array() && !params.empty()) {
        const auto h = orvochain_core::json_unsigned(params[0]);
        if (h && *h < block_texts.size()) block = static_cast<std::size_t>(*h);
      }
    }
    if (!block || padding.empty()) {
      if (block) reply = rpc_reply(R"({"block":)" + block_texts[*block] + "}");
      res.set_content(std::move(reply), "application/json");
      return;
    }
    // {"id":1,"jsonrpc":"2.0","result":{"block":...,"padding":"ppp..."}}
    auto head = std::make_shared<std::string>(R"({"id":1,"jsonrpc":"2.0","result":{"block":)" + block_texts[*block] +
                                              padding_key);
    const std::string tail = "\"}}";
    const std::size_t length = head->size() + padding.size() + tail.size();
    res.set_content_provider(
        length, "application/json",
        [head, tail, &padding](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          const std::string_view parts[] = {*head, padding, tail};
          for (const auto part : parts) {
            if (offset < part.size()) {
              const std::size_t n = std::min<std::size_t>(part.size() - offset, 1u << 20);
              return sink.write(part.data() + offset, n);
            }
            offset -= part.size();
          }
          return true;
        });
  });
  int listening = -1;
  server.set_socket_options([&listening](socket_t sock) {
    httplib::default_socket_options(sock);
    listening = sock;
  });
  const int bound = port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1) : server.bind_to_any_port("127.0.0.1");
  if (bound <= 0) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
    return 1;
  }
  // The library listens with a backlog of 5; the node opens more connections at once.
  if (listening >= 0) ::listen(listening, 128);
  std::thread serving([&] { server.listen_after_bind(); });
  std::printf("port %d\n", bound);
  std::fflush(stdout);

  int received = 0;
  sigwait(&stop_signals, &received);
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server.stop();
  serving.join();
  return 0;
}
