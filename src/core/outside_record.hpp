// A small JSON record from outside the system (a peer list, the public-IP echo,
// a storage service's answer, the node's answer to a deployment): read within a
// bound fitted to what the record can be, both as the reply's text (the
// request's body limit) and as the document built from it (counted as it is
// built), so that no shape of reply, however it is padded, nested or cut into
// small values, makes the reader take more memory than the record ever needs.
// A reply past its bound fails with a text that names its source.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "platform/http_client.hpp"

namespace orvochain_core {

struct OutsideRecord {
  std::string_view source;           // whose reply, for messages: "the peer registry"
  std::string_view record;           // what it holds, for messages: "a peer list"
  std::size_t text_bytes = 0;        // the reply's body: pass it as the request's body limit
  std::size_t document_bytes = 0;    // the JSON document read from the body
};

struct OutsideRecordError {
  // The reply was longer, or its document larger, than the record can be.
  bool past_bound = false;
  // Past the bound: the whole text, naming the source. Otherwise the JSON
  // reader's own message, for the caller to set in its own words.
  std::string message;
};

// The text of a request made with `record.text_bytes` as its body limit (or
// as its client's cap) that failed: a body past that limit is named by its
// source; any other failure keeps the client's own text.
[[nodiscard]] std::string outside_request_failure(const orvo_platform::HttpError& error, const OutsideRecord& record);

// Reads a reply's body as one JSON document within the record's bound: a body
// longer than `text_bytes`, or one whose document would take more than
// `document_bytes`, is refused (past_bound). `options.memory` is the
// caller's to read back when set; its limit is the record's.
[[nodiscard]] std::expected<Json, OutsideRecordError> read_outside_record(std::string_view body,
                                                                         const OutsideRecord& record,
                                                                         JsonParseOptions options = {});

}  // namespace orvochain_core
