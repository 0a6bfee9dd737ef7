/*
 * Builds JSON-RPC 2.0 request bodies, posts them through the HTTP client and turns each reply into
 * a result or an error. In rpc_call_value, rpc_request_body makes the body and the client posts
 * it. Then decode_rpc_response parses the text, refusing duplicate keys and nesting deeper than
 * 128. It reads the "result" and "error" fields through detail::read_record. An optional ReplySize
 * bounds the memory the reply may take and reports what the text and the document took.
 * read_remote_blockchain_info reads a returned result into RemoteBlockchainInfo.
 */
#include "node/rpc_client.hpp"

#include <fmt/format.h>

#include "node/detail/json_record.hpp"
#include "platform/log_text.hpp"

namespace orvochain_fullnode_wallet::rpc_client {
namespace {

using detail::FieldRule;
using detail::into;
using detail::Presence;
using detail::ReadResult;

// A null "error" clears `out`; any other value must be a record with both "code" and "message".
ReadResult read_rpc_error(const Json& v, std::optional<RpcError>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  RpcError error;
  const FieldRule fields[] = {
      {"code", Presence::required, into(error.code, detail::read_i64)},
      {"message", Presence::required, into(error.message, detail::read_text)},
  };
  // On a read failure `out` is left as it was and the reader's error is returned.
  if (auto r = detail::read_record(v, "struct RpcError", fields); !r) return r;
  out = std::move(error);
  return {};
}

}  // namespace

std::expected<RpcResponse, std::string> decode_rpc_response(std::string_view text, orvochain_core::JsonMemory* memory) {
  auto parsed = orvochain_core::parse_json(text, {.max_depth = 128, .reject_duplicate_keys = true, .memory = memory});
  if (!parsed) return std::unexpected(parsed.error());
  RpcResponse out;
  bool has_result = false;
  const FieldRule fields[] = {
      {"result", Presence::optional,
       [&has_result](const Json& x) -> ReadResult {
         // Only presence is noted here, so the value is not copied; it stays in the document to be
         // moved out after the record is read.
         has_result = !x.is_null();
         return {};
       }},
      {"error", Presence::optional, [&out](const Json& x) { return read_rpc_error(x, out.error); }},
  };
  // A mutable reference into the parsed document, so "result" can be moved out of it.
  Json& whole = *parsed;
  if (auto r = detail::read_record(whole, "struct RpcResponse", fields); !r) return std::unexpected(r.error());
  // Moved out, not copied: a block's result is most of a large reply.
  if (has_result) out.result = std::move(whole.is_object() ? whole["result"] : whole[0]);
  return out;
}

std::string rpc_request_body(std::string_view method, const Json& params) {
  Json body = Json::object();
  body["id"] = 1;
  body["jsonrpc"] = "2.0";
  body["method"] = std::string(method);
  body["params"] = params;
  return orvochain_core::dump_compact(body);
}

NodeResult<Json> rpc_call_value(const orvo_platform::HttpClient& client, std::string_view endpoint,
                                std::string_view method, const Json& params, ReplySize* size) {
  const std::string request = rpc_request_body(method, params);
  auto res = size != nullptr ? client.post_json(endpoint, request, size->limit) : client.post_json(endpoint, request);
  if (!res) {
    // Only the client's body_cut error sets `cut`; any other transport failure leaves it false.
    if (size != nullptr) size->cut = res.error().kind == orvo_platform::HttpErrc::body_cut;
    return node_error(res.error().message);
  }
  const std::size_t text = res->body.size();
  // Before parsing, the text alone is the most the reply has taken.
  if (size != nullptr) size->bytes = size->peak = text;
  if (!res->is_success()) {
    // The body of a failed call is not read, whatever it holds.
    return node_error(
        fmt::format("RPC call to {} failed with status {}", endpoint, orvo_platform::http_status_text(res->status)));
  }
  // The document is built while the text is still there: both count.
  orvochain_core::JsonMemory memory{.limit = size != nullptr && size->limit > text ? size->limit - text : 0};
  // With `size`, the document gets what the limit leaves after the text. With a limit of
  // 10,000,000 and a 4,000,000-byte body, the document may take 6,000,000. If the limit is at or
  // below the text size, the budget is 0.
  auto reply = decode_rpc_response(res->body, size != nullptr ? &memory : nullptr);
  // Swapping with an empty string releases the buffer itself, which clear() need not do.
  std::string().swap(res->body);  // the text is read: let it go before the caller builds on the result
  if (size != nullptr) {
    size->document = memory.taken;
    // Text and document are both held while decoding runs, so the peak is their sum.
    size->peak = text + memory.taken;
  }
  // Checked before the decode result, so a reply stopped by the memory bound is reported as a cut,
  // not as a malformed body.
  if (size != nullptr && memory.exceeded) {
    size->cut = true;
    return node_error(fmt::format(
        "error decoding response body: a reply of {} bytes would take more than {} bytes of memory once read", text,
        size->limit));
  }
  if (!reply) return node_error(fmt::format("error decoding response body: {}", orvo_platform::log_text(reply.error())));
  // An error wins over a result sent beside it.
  if (reply->error) return node_error(fmt::format("RPC error {}: {}", reply->error->code, orvo_platform::log_text_unquoted(reply->error->message)));
  // Covers both an absent "result" and a null one.
  if (!reply->result) return node_error("RPC response contained no result");
  return std::move(*reply->result);
}

std::expected<RemoteBlockchainInfo, std::string> read_remote_blockchain_info(const Json& value) {
  RemoteBlockchainInfo info;
  // Each field must be an unsigned value no greater than UINT64_MAX.
  auto u64 = [](const Json& x) { return detail::read_unsigned(x, UINT64_MAX, "u64"); };
  const FieldRule fields[] = {
      {"height", Presence::required, into(info.height, u64)},
      {"difficulty", Presence::defaulted, into(info.difficulty, u64)},
      {"total_blocks", Presence::defaulted, into(info.total_blocks, u64)},
  };
  if (auto r = detail::read_record(value, "struct RemoteBlockchainInfo", fields); !r) return std::unexpected(r.error());
  return info;
}

}  // namespace orvochain_fullnode_wallet::rpc_client
