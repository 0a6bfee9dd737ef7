// Who may change state through the RPC port, and that a change is on disk
// before it is answered: writes from web pages and other machines are refused,
// reads stay open, and a failed database write undoes the change.
#include <gtest/gtest.h>

#include <string>

#include "rpc/contract_node_fixture.hpp"
#include "rpc/dispatcher.hpp"
#include "rpc/write_access.hpp"

namespace {

using namespace orvo_contract_test;
using orvochain_fullnode_wallet::rpc::kBrowserWriteRefused;
using orvochain_fullnode_wallet::rpc::kRemoteWriteRefused;
using orvochain_fullnode_wallet::rpc::RequestContext;

constexpr const char* kGenesis = "0x0000000000000000000000000000000000000000";
constexpr const char* kAlice = "0xaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr const char* kBob = "0xbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

Json arr(std::initializer_list<Json> items) { return Json::array_t(items); }

struct Prepared {
  std::string collection;
  std::string contract;
};

// A collection with token 1 owned by Alice and token 4 by Bob, and a token contract holding 1000.
Prepared prepare(ContractNode& node) {
  Prepared p;
  p.collection = node.call("orvo_deployNFTCollection", arr({kGenesis, "C", "S", 10}))["contract_address"].get<std::string>();
  p.contract = node.call("orvo_deployContract", arr({kGenesis, "60", 1000, 0}))["contract_address"].get<std::string>();
  EXPECT_EQ(node.call("orvo_mintNFT", arr({p.collection, 1, "u", kAlice}))["success"], true);
  EXPECT_EQ(node.call("orvo_mintNFT", arr({p.collection, 4, "u", kBob}))["success"], true);
  return p;
}

struct WriteCall {
  const char* method;
  Json params;
};

std::vector<WriteCall> write_calls(const Prepared& p) {
  return {
      {"orvo_deployContract", arr({kGenesis, "6161", 1, 0})},
      {"orvo_deployNFTCollection", arr({kGenesis, "D", "T", 5})},
      {"orvo_mintNFT", arr({p.collection, 2, "u", kBob})},
      {"orvo_transferNFT", arr({p.collection, kAlice, kBob, 1})},
      {"orvo_burnNFT", arr({p.collection, 4, kBob})},
      {"orvo_callContract", arr({p.contract, "set", "k, v", 0})},
      {"orvo_callContract", arr({p.contract, "mint", "5", 0})},
      {"orvo_callContract", arr({p.contract, "mint", "7, meta", 0})},
      {"orvo_callContract", arr({p.contract, "transfer", std::string(kBob) + ", 10", 0})},
      {"orvo_callContract", arr({p.contract, "batchMint", "1, 3, m", 0})},
      {"orvo_callContract", arr({p.contract, "buyTickets", "2", 0})},
  };
}

TEST(ContractWriteGuard, RefusesWritesFromWebPagesButAnswersTheirReads) {
  ContractNode node;
  const Prepared p = prepare(node);
  const orvochain_core::State before = node.chain()->lock()->state();
  const std::string origin = "Origin: http://example.invalid\r\n";
  for (const auto& w : write_calls(p)) {
    SCOPED_TRACE(std::string(w.method) + " " + w.params.dump());
    EXPECT_EQ(node.call_http(w.method, w.params, origin), failure_value_json(kBrowserWriteRefused));
  }
  // Header names are case-insensitive, an opaque origin counts too, and a line
  // feed alone ends a header line as well.
  for (const char* spelling : {"origin: null\r\n", "X-Note: 1\nOrigin: http://example.invalid\r\n",
                               "Origin: http://example.invalid\n"}) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(node.call_http("orvo_mintNFT", arr({p.collection, 3, "u", kBob}), spelling),
              failure_value_json(kBrowserWriteRefused));
  }
  EXPECT_TRUE(node.chain()->lock()->state() == before);

  // Reads carry on for pages as for everyone.
  Json collections = node.call_http("orvo_getAllCollections", no_params(), origin);
  ASSERT_EQ(collections.size(), 1u);
  EXPECT_EQ(collections[0]["address"], p.collection);
  EXPECT_EQ(node.call_http("orvo_getUserNFTs", arr({kAlice}), origin)[0]["token"]["token_id"], 1);

  // The same HTTP write without an Origin header (the node's own NFT client) is served.
  EXPECT_EQ(node.call_http("orvo_mintNFT", arr({p.collection, 3, "u", kBob}), "")["success"], true);
}

TEST(ContractWriteGuard, RefusesWritesFromOtherMachines) {
  ContractNode node;
  const Prepared p = prepare(node);
  const orvochain_core::State before = node.chain()->lock()->state();
  const RequestContext remote{.loopback = false, .has_origin = false};
  auto remote_result = [&](const char* method, const Json& params) {
    const std::string answer =
        orvochain_fullnode_wallet::rpc::process_rpc_request(ContractNode::request(method, params), node.chain(), remote);
    return parse(answer)["result"];
  };
  for (const auto& w : write_calls(p)) {
    SCOPED_TRACE(std::string(w.method) + " " + w.params.dump());
    EXPECT_EQ(remote_result(w.method, w.params), failure_value_json(kRemoteWriteRefused));
  }
  EXPECT_TRUE(node.chain()->lock()->state() == before);
  EXPECT_EQ(remote_result("orvo_getAllCollections", no_params()).size(), 1u);
  EXPECT_EQ(remote_result("orvo_getUserNFTs", arr({kAlice})).size(), 1u);
}

TEST(ContractWriteGuard, FailedDatabaseWriteUndoesTheChange) {
  ContractNode node;
  const Prepared p = prepare(node);
  const orvochain_core::State before = node.chain()->lock()->state();

  node.fail_writes(true);
  for (const auto& w : write_calls(p)) {
    SCOPED_TRACE(std::string(w.method) + " " + w.params.dump());
    const std::string error = error_of(node.call(w.method, w.params));
    EXPECT_EQ(error, "Failed to persist state: Database error: injected write failure");
    EXPECT_TRUE(node.chain()->lock()->state() == before);
  }
  // Calls that change nothing need no write and still succeed.
  EXPECT_EQ(node.call("orvo_callContract", arr({p.contract, "get", "k", 0}))["success"], true);
  EXPECT_EQ(node.call("orvo_getAllCollections", no_params()).size(), 1u);

  // Once the database works again the same calls go through, and a restart
  // finds exactly what was answered.
  node.fail_writes(false);
  for (const auto& w : write_calls(p)) {
    SCOPED_TRACE(std::string(w.method) + " " + w.params.dump());
    Json r = node.call(w.method, w.params);
    EXPECT_TRUE(r.contains("contract_address") || r.value("success", false)) << r.dump();
  }
  const orvochain_core::State after = node.chain()->lock()->state();
  EXPECT_FALSE(after == before);
  node.restart();
  EXPECT_TRUE(node.chain()->lock()->state() == after);
}

}  // namespace
