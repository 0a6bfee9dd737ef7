// The compact text of orvo_getBlockByNumber results, kept for the blocks asked
// for most recently. A block never changes once it is in the chain, so its
// result can be written once and served many times; building the JSON of a
// block of a hundred transfers costs a thousand times more than the lookup.
//
// Entries belong to one chain store (the shared handle's owner, so a new store
// never meets an old store's entries) and are checked against the block hash.
// Thread safe; the lock is a leaf, held for a lookup or an insertion only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/chain.hpp"

namespace orvochain_fullnode_wallet::rpc {

class BlockReplyCache {
 public:
  explicit BlockReplyCache(std::size_t max_bytes) : max_bytes_(max_bytes) {}

  // The text stored for this chain, height and block hash, or null.
  [[nodiscard]] std::shared_ptr<const std::string> find(const orvochain_core::SharedBlockchain& chain,
                                                        std::uint64_t height, std::string_view hash);
  // Keeps `text` unless it alone exceeds the budget; drops the least recently
  // used entries beyond it.
  void insert(const orvochain_core::SharedBlockchain& chain, std::uint64_t height, std::string hash,
              std::shared_ptr<const std::string> text);

 private:
  struct Entry {
    std::weak_ptr<const void> chain;  // compared by owner, never locked
    std::uint64_t height = 0;
    std::string hash;
    std::shared_ptr<const std::string> text;
  };
  [[nodiscard]] static bool same_owner(const std::weak_ptr<const void>& a, const orvochain_core::SharedBlockchain& b);

  const std::size_t max_bytes_;
  std::mutex mutex_;  // guards entries_, by_height_ and bytes_; a leaf lock (taken under the chain store's lock)
  std::list<Entry> entries_;  // most recently used first
  // One entry per height: a second chain store in the process (tests) replaces the first one's.
  std::unordered_map<std::uint64_t, std::list<Entry>::iterator> by_height_;
  std::size_t bytes_ = 0;
};

// The cache of the node's method table.
[[nodiscard]] BlockReplyCache& block_reply_cache();

}  // namespace orvochain_fullnode_wallet::rpc
