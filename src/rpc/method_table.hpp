// The JSON-RPC method table: method names to handlers. Adding a method is one
// line: `table.add("orvo_someMethod", handle_some_method);`.
//
// A handler receives the call (its `params`, the chain store handle and where
// the request came from) and returns the JSON value that becomes `result`:
// its result, a method failure value {"error": text}, or null. It checks its
// parameters before taking the chain store's lock, takes that lock at most once
// and releases it before returning. Handlers must not throw; the dispatcher
// still catches anything that escapes and answers a failure value.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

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

struct RpcCall {
  const Json* params = nullptr;  // the request's `params` member; null when absent
  const orvochain_core::SharedBlockchain& chain;
  const RequestContext& context;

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

using MethodHandler = std::function<Json(const RpcCall&)>;

class MethodTable {
 public:
  // Registers or replaces the handler of `name` (matched byte for byte).
  void add(std::string name, MethodHandler handler);
  // Null for an unknown name.
  [[nodiscard]] const MethodHandler* find(std::string_view name) const;
  [[nodiscard]] std::size_t size() const { return handlers_.size(); }

 private:
  std::map<std::string, MethodHandler, std::less<>> handlers_;
};

// A method failure value: {"error": text}, returned as `result`.
[[nodiscard]] Json failure_value(std::string_view text);

}  // namespace orvochain_fullnode_wallet::rpc
