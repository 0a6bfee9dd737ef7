#include "crypto/hash.hpp"

#include <cryptopp/keccak.h>
#include <openssl/sha.h>

namespace orvochain_crypto {

namespace {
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

std::string_view to_string(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::Sha256: return "Sha256";
    case HashAlgorithm::Scrypt: return "Scrypt";
    case HashAlgorithm::Argon2: return "Argon2";
  }
  return "Unknown";
}

std::optional<HashAlgorithm> hash_algorithm_from_name(std::string_view name) {
  if (name == "Sha256") return HashAlgorithm::Sha256;
  if (name == "Scrypt") return HashAlgorithm::Scrypt;
  if (name == "Argon2") return HashAlgorithm::Argon2;
  return std::nullopt;
}

}  // namespace orvochain_crypto
