// The HTTP exchanges of the NFT client and the storage service: one fresh, bounded
// client per request, only http and https, and the mapping of transport failures,
// bad statuses and undecodable bodies to NftError with the caller's texts.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/outside_record.hpp"
#include "platform/http_client.hpp"
#include "wallet/nft_error.hpp"

namespace orvochain_fullnode_wallet {

// Every request is bounded, so a stalled node or storage service cannot hold the
// NFT client's lock for ever.
struct RequestTimeouts {
  std::chrono::milliseconds connect{std::chrono::seconds(5)};
  std::chrono::milliseconds request{std::chrono::seconds(60)};  // whole request, connect included
};

// How one operation names its failures.
struct HttpFailureTexts {
  std::string_view transport_context;  // message of a send/receive failure, e.g. "Failed to mint NFT"
  std::string_view status_prefix;      // followed by "502 Bad Gateway", e.g. "NFT minting failed: "
};

struct HttpLimits {
  RequestTimeouts timeouts;
  std::size_t max_body_bytes = 32u << 20;
  // When set, the answer is one small record of that bound: its body is taken
  // within the bound's text, its document within the bound's memory, and an
  // answer past either fails (Kind::decode) with a text naming its source.
  const orvochain_core::OutsideRecord* reply = nullptr;
};

// POSTs a JSON body; a status outside 200-299 is an error.
[[nodiscard]] NftResult<orvo_platform::HttpResponse> post_json_checked(const HttpLimits& limits, std::string_view url,
                                                                       std::string_view json_body,
                                                                       const HttpFailureTexts& texts);
// POSTs a multipart/form-data body; a status outside 200-299 is an error.
[[nodiscard]] NftResult<orvo_platform::HttpResponse> post_multipart_checked(
    const HttpLimits& limits, std::string_view url, const std::vector<orvo_platform::MultipartPart>& parts,
    const HttpFailureTexts& texts);

// Reads the whole body as JSON (within limits.reply when set); Kind::decode
// "error decoding response body: ..." otherwise. Duplicate keys keep the later
// value; with `duplicates` they are listed there too.
[[nodiscard]] NftResult<orvochain_core::Json> decode_json_body(
    const HttpLimits& limits, const orvo_platform::HttpResponse& response,
    std::vector<orvochain_core::JsonDuplicateKey>* duplicates = nullptr);

}  // namespace orvochain_fullnode_wallet
