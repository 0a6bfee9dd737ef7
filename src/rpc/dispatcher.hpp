// The JSON-RPC 2.0 envelope: one request text in, one answer text out.
//
// The request must be one JSON object (nesting at most 128 levels) with a string
// `method`; anything else is answered with the -32600 "Invalid Request" error
// object and `id` null. A known method's result, a method failure value or null
// (for an unknown name) is wrapped as {"id", "jsonrpc": "2.0", "result"} and
// written compactly with sorted keys. Never fails and never throws; safe to call
// from any thread (the handlers serialise on the chain store's lock).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/chain.hpp"
#include "rpc/answer_text.hpp"
#include "rpc/method_table.hpp"

namespace orvochain_fullnode_wallet::rpc {

// The one request-level error the dispatcher answers; `id` is always null.
inline constexpr std::string_view kInvalidRequestAnswer =
    R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})";

// Answers with the node's full method table (default_method_table()).
[[nodiscard]] std::string process_rpc_request(std::string_view request_text,
                                              const orvochain_core::SharedBlockchain& chain,
                                              const RequestContext& context = {});

[[nodiscard]] std::string process_rpc_request(std::string_view request_text,
                                              const orvochain_core::SharedBlockchain& chain,
                                              const RequestContext& context, const MethodTable& methods);

// The same answer for the listener, which sends a cached result from the
// cache's own buffer instead of a copy per connection.
[[nodiscard]] AnswerText process_rpc_answer(std::string_view request_text,
                                            const orvochain_core::SharedBlockchain& chain,
                                            const RequestContext& context, const MethodTable& methods);

// The same without waiting, for the listener's event-loop threads: empty when
// the request must run on a worker (its method is not quick, the chain store's
// lock is busy, or the method has long work to do). An empty result has changed
// nothing and logged nothing, so the caller answers with process_rpc_answer.
[[nodiscard]] std::optional<AnswerText> try_process_rpc_request(std::string_view request_text,
                                                                const orvochain_core::SharedBlockchain& chain,
                                                                const RequestContext& context,
                                                                const MethodTable& methods);

}  // namespace orvochain_fullnode_wallet::rpc
