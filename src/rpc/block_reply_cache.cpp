/*
 * Keeps served block texts in a list ordered by use, with a map from height to list position. find
 * moves a hit to the front. insert replaces any entry at the same height, puts the new one in
 * front, and evicts from the back until the byte total fits the budget. One process-wide instance
 * is built on first use.
 */
#include "rpc/block_reply_cache.hpp"

#include <utility>

namespace orvochain_fullnode_wallet::rpc {
namespace {

// Enough for the few hundred blocks a burst of peers asks for; a block at the
// byte budget writes a few MiB of JSON.
constexpr std::size_t kDefaultBudget = 32U << 20;

}  // namespace

// Two handles have the same owner when neither orders before the other; the weak handle is never
// locked.
bool BlockReplyCache::same_owner(const std::weak_ptr<const void>& a, const orvochain_core::SharedBlockchain& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

std::shared_ptr<const std::string> BlockReplyCache::find(const orvochain_core::SharedBlockchain& chain,
                                                         std::uint64_t height, std::string_view hash) {
  std::lock_guard lock(mutex_);
  auto found = by_height_.find(height);
  if (found == by_height_.end()) return nullptr;
  auto it = found->second;
  if (it->hash != hash || !same_owner(it->chain, chain)) return nullptr;
  entries_.splice(entries_.begin(), entries_, it);
  return it->text;
}

void BlockReplyCache::insert(const orvochain_core::SharedBlockchain& chain, std::uint64_t height, std::string hash,
                             std::shared_ptr<const std::string> text) {
  // A text above the budget is not stored, so eviction stops before reaching the entry just
  // inserted.
  if (!text || text->size() > max_bytes_) return;
  std::lock_guard lock(mutex_);
  if (auto found = by_height_.find(height); found != by_height_.end()) {
    bytes_ -= found->second->text->size();
    entries_.erase(found->second);
    by_height_.erase(found);
  }
  bytes_ += text->size();
  entries_.push_front(Entry{std::weak_ptr<const void>(chain), height, std::move(hash), std::move(text)});
  by_height_[height] = entries_.begin();
  while (bytes_ > max_bytes_) {
    const Entry& last = entries_.back();
    bytes_ -= last.text->size();
    by_height_.erase(last.height);
    entries_.pop_back();
  }
}

BlockReplyCache& block_reply_cache() {
  static BlockReplyCache cache(kDefaultBudget);
  return cache;
}

}  // namespace orvochain_fullnode_wallet::rpc
