// The JSON-RPC 2.0 envelope of the NFT client: one POST per call to the node's own
// RPC address, a fresh bounded HTTP client each time, and the reading of write
// replies, where the node reports refusals inside "result".
#pragma once

#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "wallet/nft_error.hpp"
#include "wallet/nft_http.hpp"

namespace orvochain_fullnode_wallet::nft_manager {

// {"id":1,"jsonrpc":"2.0","method":<method>,"params":<params>}; keys come out sorted.
[[nodiscard]] orvochain_core::Json make_rpc_request(std::string_view method, orvochain_core::Json params);

// POSTs the request to `url` (no path added) and decodes the whole answer as JSON.
// Transport failures carry texts.transport_context; a bad status texts.status_prefix.
// With `duplicates`, the duplicate keys of the answer are listed there (decode_json_body).
[[nodiscard]] NftResult<orvochain_core::Json> call_rpc(
    const HttpLimits& limits, std::string_view url, const orvochain_core::Json& request, const HttpFailureTexts& texts,
    std::vector<orvochain_core::JsonDuplicateKey>* duplicates = nullptr);

// Checks the reply of a write method (mint, transfer, burn): a top-level "error",
// a "result" object carrying "error", or any result that is not an object with
// "success": true is a failure named by `failure_prefix` (e.g. "NFT minting failed: ").
// Returns the result object.
[[nodiscard]] NftResult<orvochain_core::Json> check_write_reply(const orvochain_core::Json& reply,
                                                                std::string_view failure_prefix);

// The text a node's error value shows: a JSON-RPC error object's "message", a bare
// text as it is, anything else as compact JSON.
[[nodiscard]] std::string error_value_text(const orvochain_core::Json& error);

}  // namespace orvochain_fullnode_wallet::nft_manager
