#include "rpc/dispatcher.hpp"

#include <exception>

#include "platform/log.hpp"
#include "rpc/methods.hpp"

namespace orvochain_fullnode_wallet::rpc {
namespace {

constexpr std::string_view kLogTarget = "orvochain_fullnode_wallet::rpc::dispatcher";

// The one request-level error the dispatcher answers; `id` is always null.
constexpr std::string_view kInvalidRequest =
    R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})";

Json run_handler(const MethodHandler& handler, const RpcCall& call, std::string_view method) {
  try {
    return handler(call);
  } catch (const std::exception& e) {
    // A handler bug must not take the connection or the listener down with it.
    orvo_log::error(kLogTarget, "RPC method {} failed: {}", method, e.what());
  } catch (...) {
    orvo_log::error(kLogTarget, "RPC method {} failed", method);
  }
  return failure_value("Internal error");
}

}  // namespace

std::string process_rpc_request(std::string_view request_text, const orvochain_core::SharedBlockchain& chain,
                                const RequestContext& context) {
  return process_rpc_request(request_text, chain, context, default_method_table());
}

std::string process_rpc_request(std::string_view request_text, const orvochain_core::SharedBlockchain& chain,
                                const RequestContext& context, const MethodTable& methods) {
  auto parsed = orvochain_core::parse_json(request_text);
  if (!parsed || !parsed->is_object()) return std::string(kInvalidRequest);
  const Json& request = *parsed;
  auto method_it = request.find("method");
  if (method_it == request.end() || !method_it->is_string()) return std::string(kInvalidRequest);
  const auto& method = method_it->get_ref<const std::string&>();

  Json reply = Json::object();
  auto id_it = request.find("id");
  reply["id"] = id_it == request.end() ? Json(nullptr) : *id_it;
  reply["jsonrpc"] = "2.0";

  Json result = nullptr;
  if (const MethodHandler* handler = methods.find(method)) {
    auto params_it = request.find("params");
    const RpcCall call{params_it == request.end() ? nullptr : &*params_it, chain, context};
    result = run_handler(*handler, call, method);
  }
  reply["result"] = std::move(result);
  return orvochain_core::dump_compact(reply);
}

}  // namespace orvochain_fullnode_wallet::rpc
