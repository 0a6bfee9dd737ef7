// Protection of a wallet's private key under the master password.
//
// Key derivation: Argon2id v0x13, 19456 KiB, 2 passes, 1 lane, 32-byte output, no
// secret and no associated data. The salt input is the stored salt field decoded
// from hex, that is the 22 ASCII characters of a PHC salt string, not the 16 random
// bytes behind it.
// Protected key: hex of nonce (12 bytes) || AES-256-GCM ciphertext || tag (16 bytes),
// no associated data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "wallet/wallet_error.hpp"

namespace orvochain_fullnode_wallet::wallet_manager {

inline constexpr std::uint32_t kArgon2MemoryKib = 19456;
inline constexpr std::uint32_t kArgon2Passes = 2;
inline constexpr std::uint32_t kArgon2Lanes = 1;
inline constexpr std::size_t kDerivedKeyBytes = 32;
inline constexpr std::size_t kSaltRandomBytes = 16;
inline constexpr std::size_t kGcmNonceBytes = 12;
inline constexpr std::size_t kGcmTagBytes = 16;
// A record whose salt is this marker holds its private key unprotected (hex text).
// Such records are read, never made.
inline constexpr std::string_view kLegacySaltMarker = "legacy_wallet";

// A fresh salt in its stored form: 16 random bytes as an unpadded standard-Base64
// PHC salt string (22 characters), given as the lowercase hex of those characters
// (44 digits).
[[nodiscard]] WalletResult<std::string> make_salt();

// Encrypts `plaintext` under the key derived from `password` and the stored salt.
// Returns the protected key as lowercase hex. Errors: the hex decoder's text for a
// bad salt, "Argon2 key derivation failed: ...", "AES-GCM encryption failed: ...",
// or a random-source failure.
[[nodiscard]] WalletResult<std::string> protect_key(std::span<const std::uint8_t> plaintext,
                                                    std::string_view password, std::string_view salt_hex);

// The reverse: decodes the salt, derives the key, decodes `protected_hex`, and
// authenticates and decrypts. Returns the plaintext as lowercase hex; the caller
// owns that secret and wipes it. Errors: the hex decoder's text, "Argon2 key
// derivation failed: ...", "Invalid encrypted data" (fewer than 12 bytes), or
// "AES-GCM decryption failed: authentication failed" for every authentication fault
// (wrong password, altered bytes, missing tag).
[[nodiscard]] WalletResult<std::string> unprotect_key(std::string_view protected_hex, std::string_view password,
                                                      std::string_view salt_hex);

}  // namespace orvochain_fullnode_wallet::wallet_manager
