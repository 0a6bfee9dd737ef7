/*
 * Builds JSON-RPC requests and reads the node's answers. make_rpc_request wraps a method and its
 * parameters. call_rpc serializes the request compactly, posts it with post_json_checked and
 * decodes the body under the given limits. check_write_reply turns a decoded reply into either its
 * result object or an NftError: refusals, at top level or inside result, become Kind::refused, and
 * every other shape becomes Kind::invalid_reply.
 */
#include "wallet/nft_manager_rpc.hpp"

#include <fmt/format.h>

namespace orvochain_fullnode_wallet::nft_manager {

using orvochain_core::Json;

namespace {
// This is the longest dump of an unexpected result put into an error message. For example, a
// 1000-character result shows its first 200 characters followed by "...".
constexpr std::size_t kMaxShownResult = 200;
}  // namespace

Json make_rpc_request(std::string_view method, Json params) {
  Json request = Json::object();
  // Every request uses id 1, and nothing here compares the reply's id with it.
  request["id"] = 1;
  request["jsonrpc"] = "2.0";
  request["method"] = std::string(method);
  request["params"] = std::move(params);
  return request;
}

NftResult<Json> call_rpc(const HttpLimits& limits, std::string_view url, const Json& request,
                         const HttpFailureTexts& texts, std::vector<orvochain_core::JsonDuplicateKey>* duplicates) {
  auto response = post_json_checked(limits, url, orvochain_core::dump_compact(request), texts);
  if (!response) return std::unexpected(response.error());
  return decode_json_body(limits, *response, duplicates);
}

// A "message" member that is not a string falls through to the compact dump of the whole value.
std::string error_value_text(const Json& error) {
  if (error.is_string()) return error.get<std::string>();
  if (error.is_object()) {
    const auto it = error.find("message");
    if (it != error.end() && it->is_string()) return it->get<std::string>();
  }
  return orvochain_core::dump_compact(error);
}

NftResult<Json> check_write_reply(const Json& reply, std::string_view failure_prefix) {
  if (!reply.is_object()) {
    return std::unexpected(
        NftError(NftError::Kind::invalid_reply, fmt::format("{}answer is not a JSON-RPC reply", failure_prefix)));
  }
  if (const auto it = reply.find("error"); it != reply.end()) {
    return std::unexpected(
        NftError(NftError::Kind::refused, fmt::format("{}{}", failure_prefix, error_value_text(*it))));
  }
  const auto result = reply.find("result");
  if (result == reply.end()) {
    return std::unexpected(NftError(NftError::Kind::invalid_reply, fmt::format("{}no result in answer", failure_prefix)));
  }
  // A result that is not an object, or an object whose "success" is missing, false or not a
  // boolean (such as the string "true"), falls through to the unexpected-result error below.
  if (result->is_object()) {
    if (const auto err = result->find("error"); err != result->end()) {
      return std::unexpected(
          NftError(NftError::Kind::refused, fmt::format("{}{}", failure_prefix, error_value_text(*err))));
    }
    const auto success = result->find("success");
    if (success != result->end() && success->is_boolean() && success->get<bool>()) return *result;
  }
  // Show what came back, but never a whole oversized answer in one line.
  std::string shown = orvochain_core::dump_compact(*result);
  if (shown.size() > kMaxShownResult) shown = shown.substr(0, kMaxShownResult) + "...";
  return std::unexpected(
      NftError(NftError::Kind::invalid_reply, fmt::format("{}unexpected result {}", failure_prefix, shown)));
}

}  // namespace orvochain_fullnode_wallet::nft_manager
