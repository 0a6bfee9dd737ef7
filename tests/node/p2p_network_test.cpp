/*
 * Checks the P2P node's identity and lifecycle. Peer ids come from Ed25519 public keys, and each
 * created network has its own id, which it logs at creation. A second start only warns, and
 * broadcasting logs nothing until the network runs. Each LogCapture collects only the log text
 * printed between its construction and take(), so every block checks just the messages of its own
 * calls.
 */
#include "node/p2p_network.hpp"

#include <gtest/gtest.h>

#include <array>

#include "log_capture.hpp"

namespace {

using orvo_node_test::contains;
using orvo_node_test::LogCapture;
using orvochain_fullnode_wallet::P2PNetwork;
using orvochain_fullnode_wallet::p2p_network::peer_id_from_ed25519_public_key;

// Reads exactly 32 bytes, each from the next two characters parsed in base 16 by std::stoi. The
// input needs at least 64 hex digits, and any characters after them are ignored.
std::array<std::uint8_t, 32> from_hex(std::string_view hex) {
  std::array<std::uint8_t, 32> out{};
  for (std::size_t i = 0; i < 32; ++i) out[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  return out;
}

TEST(P2PIdentity, PeerIdOfAKnownPublicKey) {
  // The public key of the first Ed25519 test vector of RFC 8032.
  auto pk = from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  // Both expected ids are pinned as exact text. Both begin with the same eight characters that the
  // next test demands of every generated id.
  EXPECT_EQ(peer_id_from_ed25519_public_key(pk), "12D3KooWQK1wnefoLrcVHbbnf5tLzbopUd3K3bFAoJpA7YJgL5pV");
  std::array<std::uint8_t, 32> zeros{};
  EXPECT_EQ(peer_id_from_ed25519_public_key(zeros), "12D3KooW9pNAk8aiBuGVQtWRdbkLmo5qVL3e2h5UxbN2Nz9ttwiw");
}

TEST(P2PIdentity, EachInstanceHasItsOwnIdWithTheFixedPrefix) {
  LogCapture log;
  auto a = P2PNetwork::create();
  auto b = P2PNetwork::create();
  // The log is taken before the assertions so that the creation lines of both instances are in out
  // even if an assertion stops the test.
  const std::string out = log.take();
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_NE(a->local_peer_id(), b->local_peer_id());
  // Pointers to the two ids work because local_peer_id() yields a reference, which stays valid
  // while a and b live.
  for (const auto* id : {&a->local_peer_id(), &b->local_peer_id()}) {
    // Every id is 52 characters long, starting with the fixed 8-character prefix.
    EXPECT_EQ(id->size(), 52u);
    EXPECT_TRUE(id->starts_with("12D3KooW")) << *id;
    EXPECT_TRUE(contains(out, "🆔 P2P Node ID: " + *id));
  }
  // Creating a network does not start it.
  EXPECT_FALSE(a->is_running());
  // topics() can be indexed and yields C strings, hence EXPECT_STREQ; only its second entry is
  // pinned.
  EXPECT_STREQ(a->topics()[1], "orvochain-transactions");
}

TEST(P2PIdentity, StartOnceAndBroadcastOnlyWhileRunning) {
  auto net = P2PNetwork::create();
  ASSERT_TRUE(net.has_value());
  orvochain_core::Transaction tx;
  tx.id = "ab12cd";

  {
    LogCapture log;
    // Before start() a broadcast prints nothing.
    net->broadcast_transaction(tx);
    EXPECT_FALSE(contains(log.take(), "📡 Broadcasting transaction"));
  }
  {
    LogCapture log;
    net->start();
    // The second call does not restart the network; it only logs the already-running warning, so
    // all three messages appear in one capture.
    net->start();
    const std::string out = log.take();
    EXPECT_TRUE(contains(out, "🌐 P2P network started successfully (simplified implementation)"));
    EXPECT_TRUE(contains(out, "🔍 Peer discovery: Manual connection required"));
    EXPECT_TRUE(contains(out, "P2P network is already running"));
    EXPECT_TRUE(net->is_running());
  }
  {
    LogCapture log;
    net->broadcast_transaction(tx);
    EXPECT_TRUE(contains(log.take(), "📡 Broadcasting transaction: ab12cd"));
  }
}

}  // namespace
