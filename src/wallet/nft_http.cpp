/*
 * Sends the NFT client's HTTP POSTs and turns their outcomes into NftResult. Each call builds a
 * new HttpClient from HttpLimits and hands the outcome to check, which sorts it: an overlong
 * answer under a reply bound becomes decode, any other send failure transport with the caller's
 * context as message and the HTTP error as cause, and a status outside 2xx becomes status.
 * decode_json_body then parses the body, within the reply bound when one is set.
 */
#include "wallet/nft_http.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace orvochain_fullnode_wallet {
namespace {

using orvo_platform::HttpClient;
using orvo_platform::HttpClientOptions;
using orvo_platform::HttpErrc;
using orvo_platform::HttpResponse;
using orvo_platform::HttpResult;

// The body cap is the smaller of the general cap and the reply bound's text size; with the default
// 32 MiB and a bound of 64 KiB, 64 KiB applies.
HttpClientOptions options_for(const HttpLimits& limits) {
  HttpClientOptions options;
  options.connect_timeout = limits.timeouts.connect;
  options.request_timeout = limits.timeouts.request;
  options.max_body_bytes =
      limits.reply != nullptr ? std::min(limits.max_body_bytes, limits.reply->text_bytes) : limits.max_body_bytes;
  return options;
}

// This test must precede the generic failure branch, or an overlong answer would read as a failure
// to reach the peer.
NftResult<HttpResponse> check(const HttpLimits& limits, HttpResult<HttpResponse> sent, const HttpFailureTexts& texts) {
  if (!sent && limits.reply != nullptr &&
      (sent.error().kind == HttpErrc::body_too_large || sent.error().kind == HttpErrc::body_cut)) {
    // The answer came, longer than the record can be: not a failure to reach the peer.
    return std::unexpected(
        NftError(NftError::Kind::decode, orvochain_core::outside_request_failure(sent.error(), *limits.reply)));
  }
  // The transport message goes to the cause, so the one-line message stays the caller's context.
  if (!sent) {
    // A refused URL is the caller's configuration, not the network: still a
    // failure to reach the peer as far as the user can tell.
    return std::unexpected(NftError(NftError::Kind::transport, std::string(texts.transport_context),
                                    sent.error().message));
  }
  // The message is the prefix plus the status text, e.g. "NFT minting failed: 502 Bad Gateway".
  if (!sent->is_success()) {
    return std::unexpected(NftError(NftError::Kind::status,
                                    fmt::format("{}{}", texts.status_prefix,
                                                orvo_platform::http_status_text(sent->status))));
  }
  return std::move(*sent);
}

}  // namespace

NftResult<HttpResponse> post_json_checked(const HttpLimits& limits, std::string_view url, std::string_view json_body,
                                          const HttpFailureTexts& texts) {
  // A fresh client per request: no connection is reused between calls.
  auto client = HttpClient::create(options_for(limits));
  // A client that cannot be created is reported through the same check as a failed send.
  if (!client) return check(limits, std::unexpected(client.error()), texts);
  return check(limits, client->post_json(url, json_body), texts);
}

NftResult<HttpResponse> post_multipart_checked(const HttpLimits& limits, std::string_view url,
                                               const std::vector<orvo_platform::MultipartPart>& parts,
                                               const HttpFailureTexts& texts) {
  auto client = HttpClient::create(options_for(limits));
  // Same creation and checking path as the JSON post.
  if (!client) return check(limits, std::unexpected(client.error()), texts);
  return check(limits, client->post_multipart(url, parts), texts);
}

NftResult<orvochain_core::Json> decode_json_body(const HttpLimits& limits, const HttpResponse& response,
                                                 std::vector<orvochain_core::JsonDuplicateKey>* duplicates) {
  // Errors past the bound keep their own text; other read errors get the "error decoding response
  // body" prefix.
  if (limits.reply != nullptr) {
    auto read = orvochain_core::read_outside_record(response.body, *limits.reply, {.duplicate_keys = duplicates});
    if (read) return std::move(*read);
    if (read.error().past_bound) return std::unexpected(NftError(NftError::Kind::decode, read.error().message));
    return std::unexpected(NftError(NftError::Kind::decode,
                                    fmt::format("error decoding response body: {}", read.error().message)));
  }
  // Without a reply bound, the body is parsed with only the general cap already applied by the
  // client.
  auto parsed = orvochain_core::parse_json(response.body, {.duplicate_keys = duplicates});
  if (!parsed) {
    return std::unexpected(
        NftError(NftError::Kind::decode, fmt::format("error decoding response body: {}", parsed.error())));
  }
  return std::move(*parsed);
}

}  // namespace orvochain_fullnode_wallet
