#include "rpc/method_table.hpp"

#include <thread>
#include <utility>

namespace orvochain_fullnode_wallet::rpc {
namespace {

// Attempts of a lock_chain() that may not wait. Quick handlers hold the lock for
// microseconds, so a few yields usually find it free; a sync, a block or a write
// holds it for milliseconds, and then the request is better off on a worker.
constexpr int kLockAttempts = 16;

}  // namespace

orvo_platform::Mutex<orvochain_core::Blockchain>::Guard RpcCall::lock_chain() const {
  if (may_wait) return chain->lock();
  for (int attempt = 1;; ++attempt) {
    if (auto guard = chain->try_lock()) return std::move(*guard);
    if (attempt == kLockAttempts) throw WouldBlock{};
    std::this_thread::yield();
  }
}

void MethodTable::add(std::string name, MethodHandler handler, MethodKind kind) {
  methods_.insert_or_assign(std::move(name), Method{std::move(handler), kind});
}

const Method* MethodTable::find(std::string_view name) const {
  auto it = methods_.find(name);
  return it == methods_.end() ? nullptr : &it->second;
}

Json failure_value(std::string_view text) {
  Json value = Json::object();
  value["error"] = std::string(text);
  return value;
}

}  // namespace orvochain_fullnode_wallet::rpc
