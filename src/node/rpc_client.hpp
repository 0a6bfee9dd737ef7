// The node's outgoing JSON-RPC 2.0 client towards peers. Every request carries
// "id" 1 and its keys in ascending order; a reply with "error" is a failure
// ("RPC error {code}: {message}"), and an absent or null "result" is the
// failure "RPC response contained no result". Holds no lock and no state; any
// number of calls may run at once through one HTTP client. Logs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "node/error.hpp"
#include "platform/http_client.hpp"

namespace orvochain_fullnode_wallet::rpc_client {

using orvochain_core::Json;

struct RpcError {
  std::int64_t code = 0;
  std::string message;
};

// The reply record: other keys ("jsonrpc", "id") are ignored; null reads as absent.
struct RpcResponse {
  std::optional<Json> result;
  std::optional<RpcError> error;
};

// The reply body as one RpcResponse; whitespace may surround it, nothing else.
// With `memory`, the JSON document read from it is counted and bounded there.
[[nodiscard]] std::expected<RpcResponse, std::string> decode_rpc_response(std::string_view text,
                                                                        orvochain_core::JsonMemory* memory = nullptr);

// {"id":1,"jsonrpc":"2.0","method":...,"params":...}, compact.
[[nodiscard]] std::string rpc_request_body(std::string_view method, const Json& params);

// The memory a reply takes, for callers that bound it.
struct ReplySize {
  // In: the most memory the reply may take while it is read: its body's text
  // together with the JSON document built from it (the client's cap bounds
  // the text too).
  std::size_t limit = SIZE_MAX;
  // Out: the size of the reply's body.
  std::size_t bytes = 0;
  // Out: the most the reply took at once: its text and its document.
  std::size_t peak = 0;
  // Out: what its document took.
  std::size_t document = 0;
  // Out: the body would have passed `limit` (below the client's cap), or the
  // document read from it would have, and it was dropped; the call failed.
  // Asking again with a larger limit may succeed: the reply itself was not at
  // fault, unless the limit was already the most the caller allows. A body
  // over the client's cap is no cut.
  bool cut = false;
};

// POSTs the request to `endpoint` (used exactly as given) and returns "result".
// With `size`, the reply is taken only within its limit, and what it took is
// told. The body's text is let go once read, and "result" is moved out of it,
// so a large reply is held as text and as a JSON document only while it is read.
[[nodiscard]] NodeResult<Json> rpc_call_value(const orvo_platform::HttpClient& client, std::string_view endpoint,
                                              std::string_view method, const Json& params,
                                              ReplySize* size = nullptr);

// rpc_call_value, then the result read into T; a result that does not fit is the
// reader's error text unchanged.
template <class T>
[[nodiscard]] NodeResult<T> rpc_call(const orvo_platform::HttpClient& client, std::string_view endpoint,
                                     std::string_view method, const Json& params,
                                     const std::function<std::expected<T, std::string>(const Json&)>& read,
                                     ReplySize* size = nullptr) {
  auto value = rpc_call_value(client, endpoint, method, params, size);
  if (!value) return std::unexpected(value.error());
  auto record = read(*value);
  if (!record) return node_error(record.error());
  return std::move(*record);
}

// The result of orvo_getBlockchainInfo: "height" required, the others 0 when absent.
struct RemoteBlockchainInfo {
  std::uint64_t height = 0;
  std::uint64_t difficulty = 0;
  std::uint64_t total_blocks = 0;
};
[[nodiscard]] std::expected<RemoteBlockchainInfo, std::string> read_remote_blockchain_info(const Json& value);

}  // namespace orvochain_fullnode_wallet::rpc_client
