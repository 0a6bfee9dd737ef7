/*
 * Builds the node's peer identifier from a throwaway Ed25519 key pair seeded by the operating
 * system's random source, and keeps a running flag that start sets and broadcast_transaction
 * checks. The constructor is private, so every instance comes from create, and start and broadcast
 * only log.
 */
#include "node/p2p_network.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "node/detail/base58.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::p2p_network {
namespace {

constexpr const char* kTarget = "orvochain_fullnode_wallet::p2p_network";

// Fills `out` from the operating system's random source.
bool os_random(std::span<std::uint8_t> out) {
  // getrandom may return fewer bytes than asked, so the loop keeps an offset and asks only for the
  // rest: a 32-byte request answered with 20 and then 12 ends with filled == 32.
  std::size_t filled = 0;
  while (filled < out.size()) {
    ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      // A signal interrupting the call is retried; any other error returns false with errno left
      // set, which create puts into its message.
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string peer_id_from_ed25519_public_key(std::span<const std::uint8_t, 32> public_key) {
  std::array<std::uint8_t, 38> multihash{0x00, 0x24, 0x08, 0x01, 0x12, 0x20};
  // The six prefix bytes fill the start, so the key is copied at offset 6 and fills bytes 6 to 37
  // of the 38.
  std::memcpy(multihash.data() + 6, public_key.data(), public_key.size());
  return detail::base58_encode(multihash);
}

NodeResult<P2PNetwork> P2PNetwork::create() {
  std::array<std::uint8_t, 32> secret{};
  if (!os_random(secret)) return node_error(fmt::format("system random source failed: {}", std::strerror(errno)));
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret.data(), secret.size());
  // The secret has served its one purpose; nothing is ever signed with it.
  OPENSSL_cleanse(secret.data(), secret.size());
  if (!key) return node_error("could not derive an Ed25519 key pair");
  std::array<std::uint8_t, 32> public_key{};
  std::size_t len = public_key.size();
  // Success needs both a return of 1 and a written length of exactly 32; a shorter key is treated
  // like a failed call.
  const bool ok = EVP_PKEY_get_raw_public_key(key, public_key.data(), &len) == 1 && len == public_key.size();
  EVP_PKEY_free(key);  // frees (and clears) the private key material
  if (!ok) return node_error("could not read the Ed25519 public key");

  P2PNetwork network(peer_id_from_ed25519_public_key(public_key));
  orvo_log::info(kTarget, "🆔 P2P Node ID: {}", network.local_peer_id_);
  return network;
}

void P2PNetwork::start() {
  if (running_) {
    orvo_log::warn(kTarget, "P2P network is already running");
    return;
  }
  running_ = true;
  orvo_log::info(kTarget, "🌐 P2P network started successfully (simplified implementation)");
  orvo_log::info(kTarget, "🔍 Peer discovery: Manual connection required");
}

void P2PNetwork::broadcast_transaction(const orvochain_core::Transaction& transaction) {
  // Before start has run, the call returns without logging anything.
  if (!running_) return;
  NetworkMessage message{NetworkMessage::Transaction{transaction}};
  // The hash is computed only when an info line for this target would actually be written.
  if (orvo_log::enabled(orvo_log::Level::info, kTarget)) {
    orvo_log::info(kTarget, "📡 Broadcasting transaction: {}",
                   std::get<NetworkMessage::Transaction>(message.value).transaction.hash());
  }
  // Nothing carries the message anywhere: the layer has no connections.
}

}  // namespace orvochain_fullnode_wallet::p2p_network
