/*
 * Parses one JSON-RPC request, finds its method in a MethodTable and runs the handler, wrapping
 * the result as the reply text. A single internal dispatch serves every entry point. With may_wait
 * false it returns empty when the method is not quick or the handler throws WouldBlock; the
 * listener then reruns the same text with may_wait true on a worker. Handler exceptions other than
 * WouldBlock become an "Internal error" failure value.
 */
#include "rpc/dispatcher.hpp"

#include <fmt/format.h>

#include <exception>

#include "platform/log.hpp"
#include "rpc/methods.hpp"

namespace orvochain_fullnode_wallet::rpc {
namespace {

constexpr std::string_view kLogTarget = "orvochain_fullnode_wallet::rpc::dispatcher";

// WouldBlock passes through so dispatch can tell a request that must wait from a failed one; every
// other exception is logged and answered as an internal error.
MethodResult run_handler(const MethodHandler& handler, const RpcCall& call, std::string_view method) {
  try {
    return handler(call);
  } catch (const WouldBlock&) {
    throw;
  } catch (const std::exception& e) {
    // A handler bug must not take the connection or the listener down with it.
    orvo_log::error(kLogTarget, "RPC method {} failed: {}", method, e.what());
  } catch (...) {
    orvo_log::error(kLogTarget, "RPC method {} failed", method);
  }
  return failure_value("Internal error");
}

// The reply object's text; keys in ascending order, as dump_compact writes them.
// A compact result is shared into the answer, not copied.
AnswerText reply_text(const Json& id, MethodResult result) {
  // Example: id 7 gives the prefix {"id":7,"jsonrpc":"2.0","result": followed by the shared text,
  // then the closing brace.
  if (auto* compact = std::get_if<CompactResult>(&result)) {
    return AnswerText(fmt::format(R"({{"id":{},"jsonrpc":"2.0","result":)", orvochain_core::dump_compact(id)),
                      std::move(compact->text), "}");
  }
  Json reply = Json::object();
  reply["id"] = id;
  reply["jsonrpc"] = "2.0";
  reply["result"] = std::move(std::get<Json>(result));
  return AnswerText(orvochain_core::dump_compact(reply));
}

// Empty only when `may_wait` is false and the request must run on a worker.
std::optional<AnswerText> dispatch(std::string_view request_text, const orvochain_core::SharedBlockchain& chain,
                                   const RequestContext& context, const MethodTable& methods, bool may_wait) {
  auto parsed = orvochain_core::parse_json(request_text);
  if (!parsed || !parsed->is_object()) return AnswerText(std::string(kInvalidRequestAnswer));
  const Json& request = *parsed;
  auto method_it = request.find("method");
  if (method_it == request.end() || !method_it->is_string()) return AnswerText(std::string(kInvalidRequestAnswer));
  const auto& name = method_it->get_ref<const std::string&>();
  auto id_it = request.find("id");
  // A missing id is answered with id null.
  const Json id = id_it == request.end() ? Json(nullptr) : *id_it;

  const Method* method = methods.find(name);
  // An unknown name is answered with a null result, not an error object.
  if (method == nullptr) return reply_text(id, Json(nullptr));
  // Checked before the handler runs, so an empty answer here has done nothing.
  if (!may_wait && method->kind != MethodKind::quick) return std::nullopt;
  auto params_it = request.find("params");
  // params points into the parsed request, or is null when absent, so the call is valid only while
  // the request lives.
  const RpcCall call{params_it == request.end() ? nullptr : &*params_it, chain, context, may_wait};
  try {
    return reply_text(id, run_handler(method->handler, call, name));
  } catch (const WouldBlock&) {
    if (may_wait) return reply_text(id, failure_value("Internal error"));  // never thrown when waiting is allowed
    return std::nullopt;
  }
}

}  // namespace

std::string process_rpc_request(std::string_view request_text, const orvochain_core::SharedBlockchain& chain,
                                const RequestContext& context) {
  return process_rpc_request(request_text, chain, context, default_method_table());
}

std::string process_rpc_request(std::string_view request_text, const orvochain_core::SharedBlockchain& chain,
                                const RequestContext& context, const MethodTable& methods) {
  return process_rpc_answer(request_text, chain, context, methods).str();
}

AnswerText process_rpc_answer(std::string_view request_text, const orvochain_core::SharedBlockchain& chain,
                              const RequestContext& context, const MethodTable& methods) {
  // The dereference holds because dispatch returns empty only when may_wait is false.
  return *dispatch(request_text, chain, context, methods, /*may_wait=*/true);
}

std::optional<AnswerText> try_process_rpc_request(std::string_view request_text,
                                                  const orvochain_core::SharedBlockchain& chain,
                                                  const RequestContext& context, const MethodTable& methods) {
  return dispatch(request_text, chain, context, methods, /*may_wait=*/false);
}

}  // namespace orvochain_fullnode_wallet::rpc
