// Where NFT images and metadata documents are placed. The numbers are the storage
// kinds of collection records and of the window's provider choice.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvochain_fullnode_wallet::storage {

enum class StorageProvider : std::uint8_t { IPFS = 0, Arweave = 1, OrvoNative = 2, Local = 3 };

// "IPFS", "Arweave", "OrvoNative", "Local": the text of progress lines.
[[nodiscard]] constexpr std::string_view to_string(StorageProvider provider) {
  switch (provider) {
    case StorageProvider::IPFS: return "IPFS";
    case StorageProvider::Arweave: return "Arweave";
    case StorageProvider::OrvoNative: return "OrvoNative";
    case StorageProvider::Local: return "Local";
  }
  return "Unknown";
}

// "ipfs://", "ar://", "orvo://", "local://".
[[nodiscard]] constexpr std::string_view uri_scheme(StorageProvider provider) {
  switch (provider) {
    case StorageProvider::IPFS: return "ipfs://";
    case StorageProvider::Arweave: return "ar://";
    case StorageProvider::OrvoNative: return "orvo://";
    case StorageProvider::Local: return "local://";
  }
  return "";
}

// Empty for a number outside 0-3.
[[nodiscard]] constexpr std::optional<StorageProvider> storage_provider_from_byte(std::uint8_t value) {
  if (value > 3) return std::nullopt;
  return static_cast<StorageProvider>(value);
}

}  // namespace orvochain_fullnode_wallet::storage
