// A peer on 127.0.0.1 for the memory measurement of bench/padded_sync_memory.sh:
// serves a chain of blocks that carry signed transfers over JSON-RPC
// (orvo_getBlockchainInfo, orvo_getBlockByNumber; null for anything else), as
// the node's own server does, or with block replies of a hostile shape:
//
//   normal        the node's own replies (SIZE is not used)
//   padding       every block reply but the genesis block's carries a
//                 "padding" text of SIZE bytes beside "block", as a peer
//                 serving large replies would (a first start takes no genesis
//                 reply larger than a genesis block's can be: a padded one
//                 would leave the node no genesis to pull onto)
//   spaces        from height 3 on, SIZE bytes of blanks after the block
//   transfers     from height 3 on, the block's header with SIZE / 80
//                 transfers in the short array form (80 bytes of text each,
//                 a few hundred in memory): a block to be refused, but held
//                 until the blocks before it are in
//   empty-arrays  from height 3 on, "junk":[[],[],...] of SIZE bytes beside
//                 "block" (each 3 bytes of text, tens of bytes in a document)
//   registry-empty-arrays
//                 the node's own replies, and as the peer registry (its list
//                 and its static list) [[],[],...] of SIZE bytes, sent in
//                 chunks (no length announced: the node sees the size only as
//                 it reads)
//   genesis       the genesis block's reply only (height 0) with the junk of
//                 empty-arrays beside it, every other reply the node's own:
//                 what a first start and its two syncs read when they ask for
//                 the network's genesis block and check it
//
// The peer also answers as the peer registry on its paths (list, static list,
// registration) and as a peer on "/rpc" too, so that the node's registry URL
// may point at it; in every shape but registry-empty-arrays its lists are
// empty.
// In the three shapes from height 3 on, the reply for height 2 comes only
// after 20 seconds (past the node's 10-second request timeout), so that the
// node holds what it fetched past it meanwhile; and every height query after
// the first is answered 3 seconds late, so that the node's other start sync
// begins once the first has fetched ahead (a pull that began at height 2
// would hold room for it, and wait for it, before it fetched anything past it).
// With PADDED_PEER_NO_HOLD=1 in the environment the reply for height 2 comes at
// once, so that the node reads the hostile replies themselves instead of
// waiting on height 2 with room for them held back.
//
// Usage: padded_peer_tool BLOCKS SHAPE SIZE [PORT]   (port 0 or none: the
// system picks one). Prints "port <n>" on standard output once listening,
// then serves until SIGINT or SIGTERM.
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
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

constexpr std::string_view kRpcHead = R"({"id":1,"jsonrpc":"2.0","result":)";
constexpr std::uint64_t kFirstHostileHeight = 3;
constexpr auto kHoldBeforeHostile = std::chrono::seconds(20);
constexpr auto kLaterHeightQueries = std::chrono::seconds(3);
// One transfer of the short array form: 80 bytes.
constexpr std::string_view kShortTransfer =
    R"(["",0,"",null,0,0,"Transfer",[],"1970-01-01T00:00:00Z",null,0,0,"Pending",null])";

std::string rpc_reply(const std::string& result) { return std::string(kRpcHead) + result + "}"; }

enum class Shape { normal, padding, spaces, transfers, empty_arrays, registry_empty_arrays, genesis };

std::optional<Shape> shape_named(std::string_view name) {
  if (name == "normal") return Shape::normal;
  if (name == "padding") return Shape::padding;
  if (name == "spaces") return Shape::spaces;
  if (name == "transfers") return Shape::transfers;
  if (name == "empty-arrays") return Shape::empty_arrays;
  if (name == "registry-empty-arrays") return Shape::registry_empty_arrays;
  if (name == "genesis") return Shape::genesis;
  return std::nullopt;
}

// `unit` repeated (joined by `separator`) until `size` bytes are reached.
std::string repeated(std::string_view unit, std::string_view separator, std::size_t size) {
  std::string out;
  out.reserve(size + unit.size());
  while (out.size() + unit.size() <= size) {
    if (!out.empty()) out += separator;
    out += unit;
  }
  return out;
}

// The text of a reply, in three parts: the middle one, large and the same for
// every height, is written straight from one buffer, so that the peer stays
// quick and small however large its replies are.
struct Reply {
  std::string head;
  const std::string* middle = nullptr;
  std::string tail;
};

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Shape> shape = argc >= 4 ? shape_named(argv[2]) : std::nullopt;
  if (!shape) {
    std::fprintf(stderr,
                 "usage: %s BLOCKS normal|padding|spaces|transfers|empty-arrays|registry-empty-arrays|genesis SIZE "
                 "[PORT]\n",
                 argv[0]);
    return 2;
  }
  const int blocks = std::atoi(argv[1]);
  const std::size_t size = std::strtoull(argv[3], nullptr, 10);
  const int port = argc > 4 ? std::atoi(argv[4]) : 0;

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Blocked before any thread starts, so that only sigwait below receives them.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const orvo_bench::Peer chain(blocks);
  std::vector<std::string> block_texts;
  std::vector<std::string> header_texts;
  for (const auto& block : chain.blocks) {
    block_texts.push_back(orvochain_core::dump_compact(*orvochain_core::write_block_json(block)));
    header_texts.push_back(orvochain_core::dump_compact(orvochain_core::write_block_header_json(block.header)));
  }
  const std::string info = rpc_reply(R"({"difficulty":1,"height":)" + std::to_string(block_texts.size() - 1) +
                                     R"(,"total_blocks":)" + std::to_string(block_texts.size()) + "}");
  std::string middle;
  switch (*shape) {
    case Shape::normal: break;
    case Shape::padding: middle.assign(size, 'p'); break;
    case Shape::spaces: middle.assign(size, ' '); break;
    case Shape::transfers: middle = repeated(kShortTransfer, ",", size); break;
    case Shape::empty_arrays:
    case Shape::genesis: middle = repeated("[]", ",", size); break;
    case Shape::registry_empty_arrays: break;
  }
  const std::string registry_list =
      *shape == Shape::registry_empty_arrays ? "[" + repeated("[]", ",", size) + "]" : R"({"peers":[]})";
  const auto reply_for = [&](std::size_t h) -> Reply {
    const std::string head = std::string(kRpcHead) + R"({"block":)";
    const bool hostile = h >= kFirstHostileHeight;
    switch (*shape) {
      case Shape::padding:
        if (h > 0) return {head + block_texts[h] + R"(,"padding":")", &middle, "\"}}"};
        break;
      case Shape::spaces:
        if (hostile) return {head + block_texts[h], &middle, "}}"};
        break;
      case Shape::transfers:
        if (hostile) return {head + R"({"header":)" + header_texts[h] + R"(,"transactions":[)", &middle, "]}}}"};
        break;
      case Shape::empty_arrays:
        if (hostile) return {head + block_texts[h] + R"(,"junk":[)", &middle, "]}}"};
        break;
      case Shape::genesis:
        if (h == 0) return {head + block_texts[h] + R"(,"junk":[)", &middle, "]}}"};
        break;
      case Shape::normal:
      case Shape::registry_empty_arrays: break;
    }
    return {head + block_texts[h] + "}}", nullptr, {}};
  };

  // The shapes whose replies turn hostile from height 3 on.
  const bool from_third = *shape == Shape::spaces || *shape == Shape::transfers || *shape == Shape::empty_arrays;
  std::atomic<int> height_queries{0};
  const char* no_hold_env = std::getenv("PADDED_PEER_NO_HOLD");
  const bool no_hold = no_hold_env != nullptr && std::string_view(no_hold_env) == "1";

  httplib::Server server;
  const auto answer_rpc = [&](const httplib::Request& req, httplib::Response& res) {
    auto request = orvochain_core::parse_json(req.body);
    std::optional<std::size_t> block;
    std::string plain = rpc_reply("null");
    if (request && request->is_object()) {
      const std::string method = request->value("method", std::string{});
      const auto& params = (*request)["params"];
      if (method == "orvo_getBlockchainInfo") {
        if (from_third && height_queries++ > 0) {
          std::this_thread::sleep_for(kLaterHeightQueries);
        }
        plain = info;
      } else if (method == "orvo_getBlockByNumber" && params.is_array() && !params.empty()) {
        const auto h = orvochain_core::json_unsigned(params[0]);
        if (h && *h < block_texts.size()) block = static_cast<std::size_t>(*h);
      }
    }
    if (!block) {
      res.set_content(std::move(plain), "application/json");
      return;
    }
    if (from_third && !no_hold && *block == kFirstHostileHeight - 1) {
      std::this_thread::sleep_for(kHoldBeforeHostile);
    }
    auto reply = std::make_shared<Reply>(reply_for(*block));
    if (reply->middle == nullptr) {
      res.set_content(std::move(reply->head), "application/json");
      return;
    }
    const std::size_t length = reply->head.size() + reply->middle->size() + reply->tail.size();
    res.set_content_provider(length, "application/json",
                             [reply](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               const std::string_view parts[] = {reply->head, *reply->middle, reply->tail};
                               for (const auto part : parts) {
                                 if (offset < part.size()) {
                                   const std::size_t n = std::min<std::size_t>(part.size() - offset, 1u << 20);
                                   return sink.write(part.data() + offset, n);
                                 }
                                 offset -= part.size();
                               }
                               return true;
                             });
  };
  server.Post("/", answer_rpc);
  server.Post("/rpc", answer_rpc);
  const auto answer_list = [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [&](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= registry_list.size()) {
        sink.done();
        return true;
      }
      return sink.write(registry_list.data() + offset, std::min<std::size_t>(registry_list.size() - offset, 1u << 20));
    });
  };
  server.Get("/api/peer-registration.php", answer_list);
  server.Get("/peers-production.json", answer_list);
  server.Post("/api/peer-registration.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"success":true})", "application/json");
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
