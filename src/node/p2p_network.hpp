// The node's identity on a peer-to-peer layer: a peer identifier derived from a
// fresh Ed25519 key pair per instance, three topic names and a running flag.
// The layer opens no socket and sends nothing; blocks travel only by pull-sync
// over JSON-RPC. Log target "orvochain_fullnode_wallet::p2p_network".
//
// Not synchronised itself: owners keep an instance behind orvo_platform::Mutex
// (the node's slot, start-up's handle) and call start/broadcast under that lock.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/block.hpp"
#include "core/transaction.hpp"
#include "node/error.hpp"
#include "platform/mutex.hpp"

namespace orvochain_fullnode_wallet::p2p_network {

// The layer's message type. Only the Transaction variant is ever built, and
// nothing serialises or sends a message.
struct NetworkMessage {
  struct NewBlock {
    orvochain_core::Block block;
  };
  struct Transaction {
    orvochain_core::Transaction transaction;
  };
  struct BlockRequest {
    std::uint64_t height = 0;
  };
  struct BlockResponse {
    orvochain_core::Block block;
  };
  struct PeerInfo {
    std::string peer_id;
    std::vector<std::string> addresses;
  };
  std::variant<NewBlock, Transaction, BlockRequest, BlockResponse, PeerInfo> value;
};

inline constexpr std::array<const char*, 3> kTopicNames = {"orvochain-blocks", "orvochain-transactions",
                                                           "orvochain-peer-info"};

// The text form of a peer identifier: the 32-byte Ed25519 public key in its
// protobuf key message (08 01 12 20 || key), wrapped in an identity multihash
// (00 24 || message), 38 bytes in base58 (Bitcoin alphabet): 52 characters.
[[nodiscard]] std::string peer_id_from_ed25519_public_key(std::span<const std::uint8_t, 32> public_key);

class P2PNetwork {
 public:
  // Draws a secret key from the system's random source, derives the peer
  // identifier, erases the secret and logs "🆔 P2P Node ID: {}".
  [[nodiscard]] static NodeResult<P2PNetwork> create();

  // Marks the identity running (info lines); a second call only warns.
  void start();
  // Logs the transaction's id when running; sends nothing and never fails.
  void broadcast_transaction(const orvochain_core::Transaction& transaction);

  [[nodiscard]] const std::string& local_peer_id() const { return local_peer_id_; }
  [[nodiscard]] bool is_running() const { return running_; }
  [[nodiscard]] const std::array<const char*, 3>& topics() const { return kTopicNames; }

 private:
  explicit P2PNetwork(std::string peer_id) : local_peer_id_(std::move(peer_id)) {}

  // Created empty; nothing reads or writes it. Kept for the layer's shape.
  std::shared_ptr<orvo_platform::Mutex<std::map<std::string, std::string>>> peers_ =
      std::make_shared<orvo_platform::Mutex<std::map<std::string, std::string>>>();
  std::string local_peer_id_;
  bool running_ = false;
};

}  // namespace orvochain_fullnode_wallet::p2p_network

namespace orvochain_fullnode_wallet {
using p2p_network::P2PNetwork;
}
