#include "crypto/signature.hpp"

#include <openssl/rand.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace orvochain_crypto {

namespace {

struct ContextDeleter {
  void operator()(secp256k1_context* ctx) const { secp256k1_context_destroy(ctx); }
};
using Context = std::unique_ptr<secp256k1_context, ContextDeleter>;

// A fresh context per operation, blinded with 32 random bytes. Null when the
// library or the random source fails.
Context make_context() {
  Context ctx(secp256k1_context_create(SECP256K1_CONTEXT_NONE));
  if (!ctx) return nullptr;
  std::array<unsigned char, 32> seed{};
  if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) != 1) return nullptr;
  if (!secp256k1_context_randomize(ctx.get(), seed.data())) return nullptr;
  return ctx;
}

std::optional<PublicKey> derive_public_key(const secp256k1_context* ctx, const SecretKey& secret) {
  secp256k1_pubkey pubkey;
  if (!secp256k1_ec_pubkey_create(ctx, &pubkey, secret.data())) return std::nullopt;
  PublicKey out{};
  std::size_t len = out.size();
  if (!secp256k1_ec_pubkey_serialize(ctx, out.data(), &len, &pubkey, SECP256K1_EC_COMPRESSED) || len != out.size()) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::expected<KeyPair, CryptoError> KeyPair::generate() {
  // An invalid draw has odds of about 2^-128, so a few attempts only ever run
  // out when the random source itself is failing.
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Context ctx = make_context();
    if (!ctx) continue;
    SecretKey secret{};
    if (RAND_bytes(secret.data(), static_cast<int>(secret.size())) != 1) continue;
    if (!secp256k1_ec_seckey_verify(ctx.get(), secret.data())) continue;
    if (auto pub = derive_public_key(ctx.get(), secret)) return KeyPair{*pub, secret};
  }
  return std::unexpected(CryptoError::invalid_private_key());
}

std::expected<KeyPair, CryptoError> KeyPair::from_private_key(std::span<const std::uint8_t> secret) {
  if (secret.size() != 32) return std::unexpected(CryptoError::invalid_private_key());
  Context ctx = make_context();
  if (!ctx) return std::unexpected(CryptoError::invalid_private_key());
  SecretKey key{};
  std::copy(secret.begin(), secret.end(), key.begin());
  if (!secp256k1_ec_seckey_verify(ctx.get(), key.data())) return std::unexpected(CryptoError::invalid_private_key());
  auto pub = derive_public_key(ctx.get(), key);
  if (!pub) return std::unexpected(CryptoError::invalid_private_key());
  return KeyPair{*pub, key};
}

std::expected<Signature, CryptoError> sign_digest(const KeyPair& key_pair, const Digest32& digest) {
  Context ctx = make_context();
  if (!ctx) return std::unexpected(CryptoError::invalid_signature());
  secp256k1_ecdsa_signature sig;
  // Null nonce function: RFC 6979 without extra entropy, so signing is deterministic.
  if (!secp256k1_ecdsa_sign(ctx.get(), &sig, digest.data(), key_pair.secret_key.data(), nullptr, nullptr)) {
    return std::unexpected(CryptoError::invalid_private_key());
  }
  std::array<std::uint8_t, 64> compact{};
  secp256k1_ecdsa_signature_serialize_compact(ctx.get(), compact.data(), &sig);
  Signature out;
  out.r.assign(compact.begin(), compact.begin() + 32);
  out.s.assign(compact.begin() + 32, compact.end());
  out.v = 0;
  return out;
}

std::expected<PublicKey, CryptoError> recover_public_key(const Digest32& digest,
                                                         std::span<const std::uint8_t> compact64, int recovery_id) {
  if (compact64.size() != 64 || recovery_id < 0 || recovery_id > 3) {
    return std::unexpected(CryptoError::invalid_signature());
  }
  Context ctx = make_context();
  if (!ctx) return std::unexpected(CryptoError::invalid_signature());
  secp256k1_ecdsa_recoverable_signature sig;
  if (!secp256k1_ecdsa_recoverable_signature_parse_compact(ctx.get(), &sig, compact64.data(), recovery_id)) {
    return std::unexpected(CryptoError::invalid_signature());
  }
  secp256k1_pubkey pubkey;
  if (!secp256k1_ecdsa_recover(ctx.get(), &pubkey, &sig, digest.data())) {
    return std::unexpected(CryptoError::invalid_signature());
  }
  PublicKey out{};
  std::size_t len = out.size();
  if (!secp256k1_ec_pubkey_serialize(ctx.get(), out.data(), &len, &pubkey, SECP256K1_EC_COMPRESSED)) {
    return std::unexpected(CryptoError::invalid_public_key());
  }
  return out;
}

bool signature_matches_address(const Signature& signature, const Digest32& digest, const Address& expected) {
  if (signature.r.size() != 32 || signature.s.size() != 32) return false;
  std::array<std::uint8_t, 64> compact{};
  std::copy(signature.r.begin(), signature.r.end(), compact.begin());
  std::copy(signature.s.begin(), signature.s.end(), compact.begin() + 32);
  for (int recovery_id : {0, 1}) {
    auto key = recover_public_key(digest, compact, recovery_id);
    if (key && Address::from_public_key(*key) == expected) return true;
  }
  return false;
}

}  // namespace orvochain_crypto
