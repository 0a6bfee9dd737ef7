/*
 * Computes SHA-256 in one call through OpenSSL and Keccak-256 through Crypto++, each for a byte
 * span or for text whose characters are read as bytes. It also offers an incremental SHA-256 whose
 * OpenSSL context sits behind a pointer and is freed with the stream. Callers must build the
 * stream, call update any number of times and then call finish once. It also maps the header hash
 * variants to their names and back.
 */
#include "crypto/hash.hpp"

#include <cryptopp/keccak.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <new>

namespace orvochain_crypto {

namespace {
// Reads the characters as unsigned bytes without copying them, so the span is valid only while the
// text is.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
}  // namespace

Digest32 MultiHash::sha256(std::span<const std::uint8_t> data) {
  Digest32 out;
  ::SHA256(data.data(), data.size(), out.data());
  return out;
}

Digest32 MultiHash::sha256(std::string_view text) { return sha256(as_bytes(text)); }

Digest32 MultiHash::keccak256(std::span<const std::uint8_t> data) {
  // Crypto++'s Keccak_256 keeps the pre-standard padding (0x01); SHA3_256 would not.
  CryptoPP::Keccak_256 keccak;
  keccak.Update(data.data(), data.size());
  Digest32 out;
  keccak.Final(out.data());
  return out;
}

Digest32 MultiHash::keccak256(std::string_view text) { return keccak256(as_bytes(text)); }

struct Sha256Stream::Context {
  EVP_MD_CTX* md = nullptr;
  ~Context() { EVP_MD_CTX_free(md); }
};

// OpenSSL fails here only when it cannot allocate; report that as C++ does.
Sha256Stream::Sha256Stream() : ctx_(std::make_unique<Context>()) {
  ctx_->md = EVP_MD_CTX_new();
  // If this throws, the already built ctx_ is destroyed, and the Context destructor frees any
  // context that was created.
  if (ctx_->md == nullptr || EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}
Sha256Stream::~Sha256Stream() = default;
// A moved-from stream holds no context, so it can only be destroyed or assigned to.
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;

void Sha256Stream::update(std::span<const std::uint8_t> bytes) {
  // An empty span may carry a null pointer, so it is never handed to OpenSSL; skipping it leaves
  // the digest unchanged.
  if (!bytes.empty()) EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size());
}

Digest32 Sha256Stream::finish() {
  Digest32 out{};
  unsigned int length = 0;
  // Finalising ends the context's use for this digest, which is why the header calls the stream
  // spent afterwards.
  EVP_DigestFinal_ex(ctx_->md, out.data(), &length);
  return out;
}

std::string_view to_string(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::Sha256: return "Sha256";
    case HashAlgorithm::Scrypt: return "Scrypt";
    case HashAlgorithm::Argon2: return "Argon2";
  }
  // Reached only for a value outside the three enumerators, such as static_cast<HashAlgorithm>(7)
  // read from encoded data.
  return "Unknown";
}

// Matching is exact and case-sensitive, so "sha256" gives nullopt.
std::optional<HashAlgorithm> hash_algorithm_from_name(std::string_view name) {
  if (name == "Sha256") return HashAlgorithm::Sha256;
  if (name == "Scrypt") return HashAlgorithm::Scrypt;
  if (name == "Argon2") return HashAlgorithm::Argon2;
  return std::nullopt;
}

}  // namespace orvochain_crypto
