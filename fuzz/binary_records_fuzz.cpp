// The compact binary readers of the chain store's records: whatever they accept
// encodes to bytes that read back and encode to the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/encoding.hpp"
#include "core/snapshot_codec.hpp"

namespace {

template <class Decode, class Encode>
void round_trip(std::span<const std::uint8_t> input, Decode decode, Encode encode) {
  auto first = decode(input);
  if (!first) return;
  auto bytes = encode(*first);
  auto second = decode(std::span<const std::uint8_t>(bytes));
  if (!second) std::abort();
  if (encode(*second) != bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvochain_core;
  if (size == 0) return 0;
  std::span<const std::uint8_t> input(data + 1, size - 1);
  // The first byte picks the record, so one corpus covers every reader.
  switch (data[0] % 4) {
    case 0:
      round_trip(input, [](auto in) { return decode_block(in); }, [](const Block& b) { return encode_block(b); });
      break;
    case 1:
      round_trip(
          input, [](auto in) { return decode_transaction(in); },
          [](const Transaction& t) { return encode_transaction(t); });
      break;
    case 2:
      round_trip(
          input, [](auto in) { return decode_state_snapshot(in); },
          [](const StateSnapshot& s) { return encode_state_snapshot(s); });
      break;
    default:
      round_trip(input, [](auto in) { return decode_height(in); }, [](std::uint64_t h) { return encode_height(h); });
      break;
  }
  return 0;
}
