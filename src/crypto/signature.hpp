// secp256k1 key pairs, the ECDSA signature record, signing and signer recovery.
// Each operation on a secret key makes its own library context, randomised
// with 32 fresh bytes, and destroys it before returning; recovery and
// verification touch only public values and use the library's static context.
// Everything here is safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "crypto/address.hpp"
#include "crypto/error.hpp"
#include "crypto/hash.hpp"

namespace orvochain_crypto {

using PublicKey = std::array<std::uint8_t, 33>;  // compressed SEC 1 form
using SecretKey = std::array<std::uint8_t, 32>;

struct KeyPair {
  PublicKey public_key{};
  SecretKey secret_key{};  // always a valid secp256k1 secret

  // Draws a secret from the OS random source (drawing again in the rare case it
  // is not a valid secret). InvalidPrivateKey when the random source or the
  // library keeps failing: a bounded number of attempts, never a hang.
  [[nodiscard]] static std::expected<KeyPair, CryptoError> generate();
  // Exactly 32 bytes holding a valid secret, else InvalidPrivateKey.
  [[nodiscard]] static std::expected<KeyPair, CryptoError> from_private_key(std::span<const std::uint8_t> secret);

  friend bool operator==(const KeyPair&, const KeyPair&) = default;
};

// ECDSA signature: r and s are the two halves of the 64-byte compact form
// (32 bytes each from the signer, any length accepted by readers); v is
// always 0 from the signer and nothing interprets it.
struct Signature {
  std::vector<std::uint8_t> r;
  std::vector<std::uint8_t> s;
  std::uint8_t v = 0;

  friend bool operator==(const Signature&, const Signature&) = default;
};

// Deterministic ECDSA (RFC 6979, no extra entropy, low s) over a 32-byte
// digest; compact r ‖ s with v = 0. Fails only on a library error.
[[nodiscard]] std::expected<Signature, CryptoError> sign_digest(const KeyPair& key_pair, const Digest32& digest);

// Recovers the compressed public key from a digest, a 64-byte compact
// signature (r ‖ s) and a recovery id 0..3. InvalidSignature when the
// signature does not parse or recovers no key.
[[nodiscard]] std::expected<PublicKey, CryptoError> recover_public_key(const Digest32& digest,
                                                                       std::span<const std::uint8_t> compact64,
                                                                       int recovery_id);

// True when `signature` (r and s of 32 bytes each) recovers, with recovery id
// 0 or 1, a key whose address equals `expected`. The signer never stores a
// recovery id, so both candidates are tried, unless the key behind `expected`
// is known from an earlier match: then one verification against it decides
// (and the recoveries still run if it fails). Safe on any thread.
[[nodiscard]] bool signature_matches_address(const Signature& signature, const Digest32& digest,
                                             const Address& expected);

}  // namespace orvochain_crypto
