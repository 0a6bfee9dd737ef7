// The wallet-file reader: never crashes on a damaged or hostile file, and a
// wallet it accepts writes out to a file that reads back to the same wallet.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wallet/wallet_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvochain_fullnode_wallet::wallet_manager;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto wallet = decode_wallet_file(text);
  if (!wallet) return 0;
  const std::string file = encode_wallet_file(*wallet);
  auto again = decode_wallet_file(file);
  if (!again || !(*again == *wallet)) std::abort();
  if (encode_wallet_file(*again) != file) std::abort();
  return 0;
}
