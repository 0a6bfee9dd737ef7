// Block::calculate_header_hash: the proof-of-work digest in its three variants.
#include <argon2.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <unistd.h>

#include <semaphore>

#include <fmt/format.h>

#include "core/block.hpp"
#include "core/encoding.hpp"
#include "core/header_hash_scope.hpp"
#include "crypto/hex.hpp"

namespace orvochain_core {

namespace {

using orvochain_crypto::CryptoError;
using orvochain_crypto::Digest32;

// RFC 7914 parameters of the Scrypt variant: 128 * r * N = 1 GiB of working area.
constexpr std::uint64_t kScryptN = 1ull << 20;
constexpr std::uint64_t kScryptR = 8;
constexpr std::uint64_t kScryptP = 1;
// OpenSSL refuses anything above maxmem (32 MiB by default); allow the 1 GiB
// area plus its small side buffers.
constexpr std::uint64_t kScryptMaxMem = 128 * kScryptR * kScryptN + (4ull << 20);

// RFC 9106 parameters of the Argon2 variant.
constexpr std::uint32_t kArgon2Passes = 3;
constexpr std::uint32_t kArgon2MemoryKiB = 4096;
constexpr std::uint32_t kArgon2Lanes = 1;

// Memory-hard hashes computed at once, process-wide: blocks are checked on
// several threads, and each Scrypt hash takes 1 GiB. Two where the machine has
// room for them beside everything else (8 GiB or more), else one.
std::counting_semaphore<2>& memory_hard_slots() {
  static std::counting_semaphore<2> slots([] {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGE_SIZE);
    const bool roomy = pages > 0 && page_size > 0 &&
                       static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size) >= (8ull << 30);
    return roomy ? 2 : 1;
  }());
  return slots;
}

class MemoryHardSlot {
 public:
  MemoryHardSlot() { memory_hard_slots().acquire(); }
  ~MemoryHardSlot() { memory_hard_slots().release(); }
  MemoryHardSlot(const MemoryHardSlot&) = delete;
  MemoryHardSlot& operator=(const MemoryHardSlot&) = delete;
};

std::expected<Digest32, CryptoError> scrypt_digest(std::span<const std::uint8_t> input) {
  Digest32 out{};
  const MemoryHardSlot slot;
  const auto* salt = reinterpret_cast<const unsigned char*>(kHeaderHashSalt.data());
  if (EVP_PBE_scrypt(reinterpret_cast<const char*>(input.data()), input.size(), salt, kHeaderHashSalt.size(),
                     kScryptN, kScryptR, kScryptP, kScryptMaxMem, out.data(), out.size()) != 1) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    char reason[256] = "scrypt failed";
    if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
    return std::unexpected(CryptoError::hash_error(fmt::format("scrypt: {}", reason)));
  }
  return out;
}

std::expected<Digest32, CryptoError> argon2_digest(std::span<const std::uint8_t> input) {
  Digest32 out{};
  const MemoryHardSlot slot;
  const int rc = argon2id_hash_raw(kArgon2Passes, kArgon2MemoryKiB, kArgon2Lanes, input.data(), input.size(),
                                   kHeaderHashSalt.data(), kHeaderHashSalt.size(), out.data(), out.size());
  if (rc != ARGON2_OK) {
    return std::unexpected(CryptoError::hash_error(fmt::format("argon2: {}", argon2_error_message(rc))));
  }
  return out;
}

}  // namespace

std::expected<std::string, CryptoError> Block::calculate_header_hash(const BlockHeader& header) {
  detail::count_header_hash();
  const auto input = header_hash_input(header);
  switch (header.hash_algorithm) {
    case HashAlgorithm::Sha256:
      return orvochain_crypto::to_hex(orvochain_crypto::MultiHash::sha256(input));
    case HashAlgorithm::Scrypt: {
      auto d = scrypt_digest(input);
      if (!d) return std::unexpected(d.error());
      return orvochain_crypto::to_hex(*d);
    }
    case HashAlgorithm::Argon2: {
      auto d = argon2_digest(input);
      if (!d) return std::unexpected(d.error());
      return orvochain_crypto::to_hex(*d);
    }
  }
  return std::unexpected(CryptoError::hash_error("unknown header-hash variant"));
}

}  // namespace orvochain_core
