// The NFT record readers (token, metadata, attribute), which read what the RPC
// server returns to the NFT client and what contract storage holds: never crash,
// and an accepted metadata record survives its document and JSON writers.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/nft.hpp"

namespace {

using namespace orvochain_core;

void check_metadata(const NFTMetadata& metadata) {
  auto from_value = read_nft_metadata(nft_metadata_to_json(metadata));
  if (!from_value || !(*from_value == metadata)) std::abort();
  for (bool pretty : {false, true}) {
    auto document = parse_json(nft_metadata_document(metadata, pretty), {.reject_duplicate_keys = true});
    if (!document) std::abort();
    auto from_document = read_nft_metadata(*document);
    if (!from_document || !(*from_document == metadata)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // The first byte picks the reader.
  switch (data[0] % 4) {
    case 0: {
      auto token = parse_nft_token(text);
      if (token && token->metadata) check_metadata(*token->metadata);
      break;
    }
    case 1: {
      auto value = parse_json(text);
      if (!value) break;
      auto metadata = read_nft_metadata(*value);
      if (metadata) check_metadata(*metadata);
      break;
    }
    case 2: {
      auto value = parse_json(text);
      if (value) (void)read_nft_attribute(*value);
      break;
    }
    default: {
      auto value = parse_json(text);
      if (value) (void)read_nft_token(*value);
      break;
    }
  }
  return 0;
}
