/*
 * Turns a failed request or an oversized reply into a message that names its source, and parses a
 * reply body within the record's bounds. read_outside_record checks the text length first, then
 * parses with a memory counter whose limit is the record's document_bytes.
 */
#include "core/outside_record.hpp"

#include <fmt/format.h>

namespace orvochain_core {
namespace {

std::string too_long(const OutsideRecord& record) {
  return fmt::format("the reply from {} is longer than the {} bytes {} can be", record.source, record.text_bytes,
                     record.record);
}

}  // namespace

std::string outside_request_failure(const orvo_platform::HttpError& error, const OutsideRecord& record) {
  using orvo_platform::HttpErrc;
  if (error.kind == HttpErrc::body_cut || error.kind == HttpErrc::body_too_large) return too_long(record);
  return error.message;
}

std::expected<Json, OutsideRecordError> read_outside_record(std::string_view body, const OutsideRecord& record,
                                                            JsonParseOptions options) {
  if (body.size() > record.text_bytes) return std::unexpected(OutsideRecordError{true, too_long(record)});
  JsonMemory own;
  // The caller's counter is used when given, so the caller can read it back. Its contents are
  // replaced either way, so its limit becomes document_bytes.
  JsonMemory& memory = options.memory != nullptr ? *options.memory : own;
  memory = JsonMemory{.limit = record.document_bytes};
  options.memory = &memory;
  auto document = parse_json(body, options);
  // Checked before the parse result, so a memory overrun is reported as past_bound whatever the
  // parse returned.
  if (memory.exceeded) {
    return std::unexpected(OutsideRecordError{
        true, fmt::format("the reply from {} would take more than the {} bytes of memory {} can take once read",
                          record.source, record.document_bytes, record.record)});
  }
  if (!document) return std::unexpected(OutsideRecordError{false, std::move(document.error())});
  return std::move(*document);
}

}  // namespace orvochain_core
