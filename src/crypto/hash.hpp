// The two digests of the ledger and the header-hash variant enumeration.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace orvochain_crypto {

using Digest32 = std::array<std::uint8_t, 32>;

// The two digest functions; a struct of static functions so that it can be
// named in using-declarations.
struct MultiHash {
  // SHA-256 (FIPS 180-4).
  [[nodiscard]] static Digest32 sha256(std::span<const std::uint8_t> data);
  [[nodiscard]] static Digest32 sha256(std::string_view text);
  // Keccak-256 with the original padding (domain byte 0x01), not SHA3-256.
  [[nodiscard]] static Digest32 keccak256(std::span<const std::uint8_t> data);
  [[nodiscard]] static Digest32 keccak256(std::string_view text);
};

// SHA-256 of bytes given in pieces: the same digest as MultiHash::sha256 of
// the pieces joined, without joining them. Not copyable; one per thread.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(Sha256Stream&&) noexcept;
  Sha256Stream& operator=(Sha256Stream&&) noexcept;

  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything given so far; the stream is spent afterwards.
  [[nodiscard]] Digest32 finish();

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

// Block-header hash variant; the value is the index in the binary encoding.
enum class HashAlgorithm : std::uint32_t { Sha256 = 0, Scrypt = 1, Argon2 = 2 };
inline constexpr std::uint32_t kHashAlgorithmCount = 3;

// "Sha256", "Scrypt", "Argon2".
[[nodiscard]] std::string_view to_string(HashAlgorithm algorithm);
[[nodiscard]] std::optional<HashAlgorithm> hash_algorithm_from_name(std::string_view name);

}  // namespace orvochain_crypto
