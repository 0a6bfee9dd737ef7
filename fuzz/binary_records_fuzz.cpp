// The compact binary readers of the chain store's records: whatever they accept
// encodes to bytes that read back and encode to the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/account_codec.hpp"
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
  if (!(*second == *first)) std::abort();
  if (encode(*second) != bytes) std::abort();
}

// An account has no whole-record reader of its own; it is read from a Reader
// inside the snapshot.
orvochain_core::DecodeResult<orvochain_core::Account> decode_account(std::span<const std::uint8_t> in) {
  orvochain_core::Reader r(in);
  return orvochain_core::read_account(r);
}

std::vector<std::uint8_t> encode_account(const orvochain_core::Account& account) {
  orvochain_core::Writer w(orvochain_core::encoded_account_size(account));
  orvochain_core::write_account(w, account);
  return std::move(w).finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvochain_core;
  if (size == 0) return 0;
  std::span<const std::uint8_t> input(data + 1, size - 1);
  // The first byte picks the record, so one corpus covers every reader.
  switch (data[0] % 6) {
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
    case 3:
      round_trip(input, [](auto in) { return decode_height(in); }, [](std::uint64_t h) { return encode_height(h); });
      break;
    case 4:
      round_trip(input, decode_account, encode_account);
      break;
    default:
      round_trip(
          input, [](auto in) { return decode_signature(in); },
          [](const orvochain_crypto::Signature& s) { return encode_signature(s); });
      break;
  }
  return 0;
}
