// Peers for sync tests on 127.0.0.1: the real JSON-RPC server over a chain,
// and a scripted peer (cpp-httplib) whose answers a test decides, for peers
// that lie, forge, serve summaries or fail.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/chain.hpp"
#include "core/json.hpp"
#include "core/json_form.hpp"
#include "node/peer_discovery.hpp"
#include "rpc/server.hpp"
#include "support/chain_blocks.hpp"
#include "support/loopback_http.hpp"
#include "support/loopback_rpc.hpp"
#include "support/temp_folder.hpp"

namespace orvo_node_test {

using orvochain_core::Json;

inline orvochain_core::SharedBlockchain share(orvochain_core::Blockchain chain) {
  return std::make_shared<orvo_platform::Mutex<orvochain_core::Blockchain>>(std::move(chain));
}

inline orvochain_core::SharedBlockchain open_chain(const std::filesystem::path& dir) {
  auto chain = orvochain_core::Blockchain::open(dir / "blockchain.db");
  if (!chain) ADD_FAILURE() << chain.error().message();
  return share(std::move(*chain));
}

// A chain on `dir` that starts from the same genesis block as `origin`.
inline orvochain_core::SharedBlockchain chain_on_same_genesis(const std::filesystem::path& dir,
                                                              const orvochain_core::SharedBlockchain& origin) {
  auto genesis = *origin->lock()->get_block(0);
  auto chain = orvochain_core::Blockchain::new_with_genesis(dir / "blockchain.db", genesis);
  if (!chain) ADD_FAILURE() << chain.error().message();
  return share(std::move(*chain));
}

// Peer discovery for a node whose one peer is the seed at `seed_url`: the
// registry and the address echo sit on a closed loopback port, and the peer
// cache lives in `folder`. Null (with a test failure) when it cannot be built.
inline std::shared_ptr<const orvochain_fullnode_wallet::peer_discovery::PeerDiscovery> seed_only_discovery(
    const std::filesystem::path& folder, const std::string& seed_url) {
  using namespace std::chrono_literals;
  namespace peer_discovery = orvochain_fullnode_wallet::peer_discovery;
  const std::string closed = orvo_test::closed_loopback_url();
  peer_discovery::PeerDiscoveryConfig config;
  config.endpoints.registry_base = closed;
  config.endpoints.seed_rpc_url = seed_url;
  config.endpoints.ip_echo_url = closed + "/ip";
  config.cache_path = folder / "peers_cache.json";
  config.request_timeout = 1500ms;
  config.connect_timeout = 1000ms;
  auto discovery = peer_discovery::PeerDiscovery::create(std::move(config));
  if (!discovery) {
    ADD_FAILURE() << discovery.error().message;
    return nullptr;
  }
  return std::make_shared<const peer_discovery::PeerDiscovery>(std::move(*discovery));
}

// The node's own JSON-RPC server over `chain`, on a loopback port.
class RealPeer {
 public:
  explicit RealPeer(orvochain_core::SharedBlockchain chain)
      : server_(orvo_test::start_loopback_rpc(std::move(chain))) {
    if (!server_) throw std::runtime_error("the peer's RPC server did not start");
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }

 private:
  std::unique_ptr<orvochain_fullnode_wallet::rpc::RpcServer> server_;
};

// A peer whose "result" for each request comes from `answer` (method, params);
// an empty optional answers with a null result.
class ScriptedPeer {
 public:
  using Answer = std::function<std::optional<Json>(const std::string& method, const Json& params)>;

  explicit ScriptedPeer(Answer answer) : answer_(std::move(answer)) {
    http_.server().Post("/", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests_;
      auto request = orvochain_core::parse_json(req.body);
      Json reply = Json::object();
      reply["id"] = 1;
      reply["jsonrpc"] = "2.0";
      if (!request || !request->is_object()) {
        reply["result"] = nullptr;
      } else {
        const std::string method = request->value("method", std::string{});
        const Json params = request->contains("params") ? (*request)["params"] : Json::array();
        auto result = answer_(method, params);
        reply["result"] = result ? *result : Json(nullptr);
      }
      res.set_content(orvochain_core::dump_compact(reply), "application/json");
    });
    http_.start();
  }
  std::string url() const { return http_.url(); }
  int requests() const { return requests_.load(); }

 private:
  Answer answer_;
  std::atomic<int> requests_{0};
  orvo_test::LoopbackHttpServer http_;
};

inline Json chain_info(std::uint64_t height) {
  Json info = Json::object();
  info["height"] = height;
  info["total_blocks"] = height + 1;
  info["difficulty"] = 1;
  return info;
}

inline Json block_result(const orvochain_core::Block& block) {
  Json result = Json::object();
  result["block"] = *orvochain_core::write_block_json(block);
  return result;
}

// The height of a block-by-number request, when it has one.
inline std::optional<std::uint64_t> requested_height(const Json& params) {
  if (!params.is_array() || params.empty()) return std::nullopt;
  auto h = orvochain_core::json_unsigned(params[0], UINT64_MAX);
  if (!h) return std::nullopt;
  return static_cast<std::uint64_t>(*h);
}

}  // namespace orvo_node_test
