#include "rpc/method_table.hpp"

#include <utility>

namespace orvochain_fullnode_wallet::rpc {

void MethodTable::add(std::string name, MethodHandler handler) {
  handlers_.insert_or_assign(std::move(name), std::move(handler));
}

const MethodHandler* MethodTable::find(std::string_view name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

Json failure_value(std::string_view text) {
  Json value = Json::object();
  value["error"] = std::string(text);
  return value;
}

}  // namespace orvochain_fullnode_wallet::rpc
