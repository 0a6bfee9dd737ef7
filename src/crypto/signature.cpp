#include "crypto/signature.hpp"

#include <openssl/rand.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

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

// The public keys behind addresses whose signatures matched, so that the next
// signature of a known address costs one verification instead of up to two
// recoveries. An entry is only ever made from a key whose address was just
// computed from it, so a lookup can never name a wrong key.
class KnownSigners {
 public:
  std::optional<secp256k1_pubkey> find(const Address& address) {
    std::lock_guard lock(mutex_);
    auto it = keys_.find(address.text());
    if (it == keys_.end()) return std::nullopt;
    return it->second;
  }
  void remember(const Address& address, const secp256k1_pubkey& key) {
    std::lock_guard lock(mutex_);
    if (keys_.size() >= kCapacity) keys_.clear();  // a bound, not an eviction policy: senders recur in runs
    keys_.insert_or_assign(address.text(), key);
  }

 private:
  static constexpr std::size_t kCapacity = 4096;
  std::mutex mutex_;  // guards keys_; a leaf lock, held for one lookup or insert
  std::unordered_map<std::string, secp256k1_pubkey> keys_;
};

KnownSigners& known_signers() {
  static KnownSigners signers;
  return signers;
}

// Recovery and verification use only public values, so they run on the
// library's static context: no per-call context, no blinding to set up.
const secp256k1_context* public_context() { return secp256k1_context_static; }

std::optional<secp256k1_pubkey> recover(const Digest32& digest, std::span<const std::uint8_t> compact64,
                                        int recovery_id) {
  secp256k1_ecdsa_recoverable_signature sig;
  if (!secp256k1_ecdsa_recoverable_signature_parse_compact(public_context(), &sig, compact64.data(), recovery_id)) {
    return std::nullopt;
  }
  secp256k1_pubkey pubkey;
  if (!secp256k1_ecdsa_recover(public_context(), &pubkey, &sig, digest.data())) return std::nullopt;
  return pubkey;
}

std::optional<PublicKey> compressed(const secp256k1_pubkey& pubkey) {
  PublicKey out{};
  std::size_t len = out.size();
  if (!secp256k1_ec_pubkey_serialize(public_context(), out.data(), &len, &pubkey, SECP256K1_EC_COMPRESSED)) {
    return std::nullopt;
  }
  return out;
}

// ECDSA verification against a known key. Recovery accepts either of the two
// s values of a signature and verification only the lower one, so the
// signature is normalised first: both then accept the same signatures (but
// for one whose nonce point has an x coordinate of n or more, which no one
// can produce on purpose and occurs by chance with probability about 2^-128).
bool verifies(const Digest32& digest, std::span<const std::uint8_t> compact64, const secp256k1_pubkey& key) {
  secp256k1_ecdsa_signature sig;
  if (!secp256k1_ecdsa_signature_parse_compact(public_context(), &sig, compact64.data())) return false;
  secp256k1_ecdsa_signature_normalize(public_context(), &sig, &sig);
  return secp256k1_ecdsa_verify(public_context(), &sig, digest.data(), &key) == 1;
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
  auto pubkey = recover(digest, compact64, recovery_id);
  if (!pubkey) return std::unexpected(CryptoError::invalid_signature());
  auto out = compressed(*pubkey);
  if (!out) return std::unexpected(CryptoError::invalid_public_key());
  return *out;
}

bool signature_matches_address(const Signature& signature, const Digest32& digest, const Address& expected) {
  if (signature.r.size() != 32 || signature.s.size() != 32) return false;
  std::array<std::uint8_t, 64> compact{};
  std::copy(signature.r.begin(), signature.r.end(), compact.begin());
  std::copy(signature.s.begin(), signature.s.end(), compact.begin() + 32);
  if (auto known = known_signers().find(expected); known && verifies(digest, compact, *known)) return true;
  for (int recovery_id : {0, 1}) {
    auto pubkey = recover(digest, compact, recovery_id);
    if (!pubkey) continue;
    auto key = compressed(*pubkey);
    if (key && Address::from_public_key(*key) == expected) {
      known_signers().remember(expected, *pubkey);
      return true;
    }
  }
  return false;
}

}  // namespace orvochain_crypto
