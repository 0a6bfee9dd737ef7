// The JSON-RPC method table: method names to handlers. Adding a method is one
// line: `table.add("orvo_someMethod", handle_some_method);`.
//
// A handler receives the call (its `params`, the chain store handle and where
// the request came from) and returns the value that becomes `result`: its
// result, a method failure value {"error": text}, or null. It checks its
// parameters before taking the chain store's lock (RpcCall::lock_chain), takes
// that lock at most once and releases it before returning. Handlers throw
// nothing but WouldBlock (see RpcCall); the dispatcher still catches anything
// else that escapes and answers a failure value.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "core/chain.hpp"
#include "core/json.hpp"

namespace orvochain_fullnode_wallet::rpc {

using orvochain_core::Json;

// Where a request came from. The read methods ignore it; state-changing
// methods use it to decide who may call them.
struct RequestContext {
  bool loopback = false;    // the peer connected from a loopback address
  bool has_origin = false;  // the HTTP head carried an Origin header (a browser page sent it)
};

// Thrown out of a handler that runs where it must not wait (RpcCall::may_wait
// false) when it would have to: the chain store's lock is held elsewhere, or
// the handler has long work to do. The listener then runs the whole request
// again on a worker thread, so a handler must do nothing before lock_chain()
// but read its parameters.
struct WouldBlock {};

struct RpcCall {
  const Json* params = nullptr;  // the request's `params` member; null when absent
  const orvochain_core::SharedBlockchain& chain;
  const RequestContext& context;
  // False on the listener's event-loop threads: lock_chain() then only tries.
  bool may_wait = true;

  // Takes the chain store's lock; without may_wait, a short series of attempts
  // that throws WouldBlock when the lock stays busy.
  [[nodiscard]] orvo_platform::Mutex<orvochain_core::Blockchain>::Guard lock_chain() const;

  // `params` when it is a JSON array, else null.
  [[nodiscard]] const Json::array_t* param_array() const {
    return params != nullptr && params->is_array() ? &params->get_ref<const Json::array_t&>() : nullptr;
  }
  // Element `index` of `params` when `params` is an array long enough, else null.
  [[nodiscard]] const Json* param(std::size_t index) const {
    const auto* array = param_array();
    return array != nullptr && index < array->size() ? &(*array)[index] : nullptr;
  }
  // Element `index` when it is a JSON string, else null.
  [[nodiscard]] const std::string* string_param(std::size_t index) const {
    const Json* p = param(index);
    return p != nullptr && p->is_string() ? &p->get_ref<const std::string&>() : nullptr;
  }
};

// A result already written in the compact form (a cached one, for instance);
// the dispatcher puts the text into the reply unchanged.
struct CompactResult {
  std::shared_ptr<const std::string> text;
};
using MethodResult = std::variant<Json, CompactResult>;
using MethodHandler = std::function<MethodResult(const RpcCall&)>;

// Where the listener may run a handler. `quick`: it only reads its parameters
// before lock_chain() and then holds the lock briefly, so an event-loop thread
// may run it when the lock is free. `blocking` (writes, scans of the whole
// state, progress lines before the lock): always on a worker thread.
enum class MethodKind { blocking, quick };

struct Method {
  MethodHandler handler;
  MethodKind kind = MethodKind::blocking;
};

class MethodTable {
 public:
  // Registers or replaces the handler of `name` (matched byte for byte).
  void add(std::string name, MethodHandler handler, MethodKind kind = MethodKind::blocking);
  // Null for an unknown name.
  [[nodiscard]] const Method* find(std::string_view name) const;
  [[nodiscard]] std::size_t size() const { return methods_.size(); }

 private:
  std::map<std::string, Method, std::less<>> methods_;
};

// A method failure value: {"error": text}, returned as `result`.
[[nodiscard]] Json failure_value(std::string_view text);

}  // namespace orvochain_fullnode_wallet::rpc
