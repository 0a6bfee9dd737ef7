// The RPC request path without sockets, as one connection runs it: the bytes
// arrive in segments through the RequestReader, become text, pass the HTTP
// framing and the JSON-RPC envelope, and are dispatched to the node's full
// method table (state-changing methods included) over a real chain store in a
// temp folder. Every request gets a well-formed answer and nothing crashes.
//
// Input: byte 0 holds the caller (bit 0: loopback) and the segment size (the
// other bits; 0 means one segment); the rest is what the client sends.
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "core/chain.hpp"
#include "core/json.hpp"
#include "platform/log.hpp"
#include "rpc/dispatcher.hpp"
#include "rpc/http_framing.hpp"
#include "rpc/request_reader.hpp"
#include "rpc/utf8_text.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvochain_fullnode_wallet::rpc;

// Write methods grow the state without bound and every write persists it, so
// the store is started afresh now and then to keep executions fast.
constexpr unsigned kRequestsPerChain = 1000;

struct Node {
  fs::path folder;
  orvochain_core::SharedBlockchain chain;
  unsigned served = 0;

  void reopen() {
    chain.reset();
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
    std::string pattern = (fs::temp_directory_path() / "orvo-rpc-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    auto opened = orvochain_core::Blockchain::open(folder / "blockchain.db");
    if (!opened) std::abort();
    chain = std::make_shared<orvo_platform::Mutex<orvochain_core::Blockchain>>(std::move(*opened));
    served = 0;
  }
  void close() {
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

void check_json_answer(std::string_view body) {
  auto reply = orvochain_core::parse_json(body);
  if (!reply || !reply->is_object()) std::abort();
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

  RequestContext context;
  context.loopback = (data[0] & 1) != 0;
  const std::size_t segment = data[0] >> 1;
  std::string_view sent(reinterpret_cast<const char*>(data + 1), size - 1);

  RequestReader reader;
  while (!sent.empty() && !reader.complete()) {
    auto space = reader.free_space();
    if (space.empty()) break;
    std::size_t take = segment == 0 ? sent.size() : std::min(segment, sent.size());
    take = std::min(take, space.size());
    sent.copy(space.data(), take);
    sent.remove_prefix(take);
    reader.commit(take);
    (void)reader.take_continue_request();
  }
  if (reader.size() > kMaxRequestBytes) std::abort();
  if (reader.size() == 0) return 0;
  if (auto head = reader.http_head()) context.has_origin = header_value(*head, "Origin").has_value();

  const std::string text = decode_utf8_lossy(reader.bytes());
  const std::string answer = answer_request(text, "fuzz", [&](std::string_view json_text) {
    return process_rpc_request(json_text, n.chain, context);
  });
  if (!is_http_request(text)) {
    check_json_answer(answer);
    return 0;
  }
  constexpr std::string_view kStatus = "HTTP/1.1 200 OK\r\n";
  const auto end_of_head = answer.find("\r\n\r\n");
  if (!answer.starts_with(kStatus) || end_of_head == std::string::npos) std::abort();
  const std::string_view body = std::string_view(answer).substr(end_of_head + 4);
  auto length = header_value(std::string_view(answer).substr(0, end_of_head + 4), "Content-Length");
  if (!length || *length != std::to_string(body.size())) std::abort();
  if (!body.empty()) check_json_answer(body);
  return 0;
}
