// The JSON readers of blocks, headers, transactions and signatures (what
// pull-sync reads from a peer's reply): never crash, and whatever they accept
// writes out and reads back to the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_form.hpp"

namespace {

using namespace orvochain_core;

template <class Read, class Write>
void round_trip(const Json& value, Read read, Write write) {
  auto first = read(value);
  if (!first) return;
  Json written = write(*first);
  // Through text too, as a peer would receive it.
  auto reparsed = parse_json(dump_compact(written));
  if (!reparsed) std::abort();
  auto second = read(*reparsed);
  if (!second || !(*second == *first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto value = parse_json(text);
  if (!value) return 0;
  // The first byte picks the record.
  switch (data[0] % 6) {
    case 0:
      round_trip(*value, read_block_json, [](const Block& b) {
        auto j = write_block_json(b);
        if (!j) std::abort();  // documented as unable to fail
        return *j;
      });
      break;
    case 1:
      round_trip(*value, read_block_header_json, write_block_header_json);
      break;
    case 2:
      round_trip(*value, read_transaction_json, [](const Transaction& t) { return write_transaction_json(t); });
      break;
    case 3:
      // The RPC server's transaction lists spell the zero offset as "+00:00".
      round_trip(*value, read_transaction_json,
                 [](const Transaction& t) { return write_transaction_json(t, JsonTimeStyle::NumericOffset); });
      break;
    case 4:
      round_trip(*value, read_validator_signature_json, write_validator_signature_json);
      break;
    default:
      round_trip(*value, read_signature_json, write_signature_json);
      break;
  }
  return 0;
}
