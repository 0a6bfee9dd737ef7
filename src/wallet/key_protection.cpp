/*
 * Encrypts and decrypts a wallet's private key with AES-256-GCM under a key stretched from the
 * master password by Argon2id. make_salt produces the stored salt form. protect_key and
 * unprotect_key both decode that stored salt, derive a 32-byte key into a stack array that
 * WipeOnExit clears on every return path, then drive an owned OpenSSL cipher context. protect_key
 * packs nonce, ciphertext and tag into one buffer and returns its hex; unprotect_key splits that
 * same layout and returns the plaintext as hex only after the tag checks.
 */
#include "wallet/key_protection.hpp"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <memory>
#include <vector>

#include "wallet/detail/hex.hpp"

namespace orvochain_fullnode_wallet::wallet_manager {
namespace {

using DerivedKey = std::array<std::uint8_t, kDerivedKeyBytes>;

// Wipes a buffer of secret bytes when it goes out of scope.
template <class Buffer>
struct WipeOnExit {
  // A reference, not a copy: the guard must be declared after its buffer so the buffer is still
  // alive when the guard's destructor runs.
  Buffer& buffer;
  // OPENSSL_cleanse is used because a plain memset before destruction may be removed by the
  // optimiser.
  ~WipeOnExit() { OPENSSL_cleanse(buffer.data(), buffer.size()); }
};
// Spelled out: clang 16 does not deduce template arguments of aggregates.
template <class Buffer>
WipeOnExit(Buffer&) -> WipeOnExit<Buffer>;

// One text for every decryption fault, so a wrong password and altered bytes cannot be told apart.
constexpr std::string_view kDecryptFault = "authentication failed";

// Lets unique_ptr free the context on each early return of the cipher chains below.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

WalletError random_failure() { return WalletError{"Failed to read random bytes from the operating system"}; }

// Gives short texts for the common Argon2 codes; any other code falls back to the library's own
// message.
std::string argon2_fault(int rc) {
  switch (rc) {
    case ARGON2_SALT_TOO_SHORT: return "salt is too short";
    case ARGON2_SALT_TOO_LONG: return "salt is too long";
    case ARGON2_PWD_TOO_LONG: return "password is too long";
    case ARGON2_MEMORY_ALLOCATION_ERROR: return "memory allocation failed";
    default: return argon2_error_message(rc);
  }
}

// Fills all 32 bytes of `out` with the header's Argon2id parameters; no secret and no associated
// data are passed.
WalletResult<void> derive_key(std::string_view password, std::span<const std::uint8_t> salt, DerivedKey& out) {
  const int rc = argon2id_hash_raw(kArgon2Passes, kArgon2MemoryKib, kArgon2Lanes, password.data(), password.size(),
                                   salt.data(), salt.size(), out.data(), out.size());
  if (rc != ARGON2_OK) return wallet_error("Argon2 key derivation failed: " + argon2_fault(rc));
  return {};
}

// Argon2 receives the bytes decoded from the stored hex, that is the Base64 characters, not the
// random bytes behind them; a hex error is passed through unchanged.
WalletResult<void> derive_from_stored_salt(std::string_view password, std::string_view salt_hex, DerivedKey& out) {
  auto salt = detail::from_hex(salt_hex);
  if (!salt) return wallet_error(salt.error());
  return derive_key(password, *salt, out);
}

}  // namespace

WalletResult<std::string> make_salt() {
  std::array<std::uint8_t, kSaltRandomBytes> raw{};
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) return std::unexpected(random_failure());
  // EVP_EncodeBlock writes padded standard Base64 (24 chars for 16 bytes) plus a NUL.
  std::array<unsigned char, 4 * ((kSaltRandomBytes + 2) / 3) + 1> b64{};
  // Returns the character count without the NUL: 24 for 16 bytes.
  const int n = EVP_EncodeBlock(b64.data(), raw.data(), static_cast<int>(raw.size()));
  std::string_view text(reinterpret_cast<const char*>(b64.data()), static_cast<std::size_t>(n));
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);  // PHC salt strings are unpadded
  // Trace: 24 characters lose their two '=' to leave 22, which become 44 hex digits.
  return detail::to_hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

WalletResult<std::string> protect_key(std::span<const std::uint8_t> plaintext, std::string_view password,
                                      std::string_view salt_hex) {
  DerivedKey key{};
  // Declared before any step that can fail, so the key is wiped even when derivation fails.
  WipeOnExit wipe_key{key};
  if (auto d = derive_from_stored_salt(password, salt_hex, key); !d) return std::unexpected(d.error());

  // Layout nonce || ciphertext || tag; GCM ciphertext is as long as the plaintext, so a 32-byte
  // key gives 12 + 32 + 16 = 60 bytes and 120 hex digits.
  std::vector<std::uint8_t> out(kGcmNonceBytes + plaintext.size() + kGcmTagBytes);
  // A new random nonce for each call fills the first 12 bytes.
  if (RAND_bytes(out.data(), static_cast<int>(kGcmNonceBytes)) != 1) return std::unexpected(random_failure());
  // OpenSSL takes lengths as int; this keeps the plaintext size within int with 16 bytes to spare.
  if (plaintext.size() > static_cast<std::size_t>(INT_MAX) - 16) {
    return wallet_error("AES-GCM encryption failed: plaintext too long");
  }

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int final_len = 0;
  std::uint8_t* ct = out.data() + kGcmNonceBytes;
  // Order matters: choose the cipher without a key, set the 12-byte IV length, then load key and
  // nonce; Final writes no bytes in GCM, and the tag is read last into the bytes after the
  // ciphertext.
  const bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmNonceBytes), nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), out.data()) == 1 &&
      EVP_EncryptUpdate(ctx.get(), ct, &len, plaintext.data(), static_cast<int>(plaintext.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), ct + len, &final_len) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagBytes),
                          out.data() + kGcmNonceBytes + plaintext.size()) == 1;
  if (!ok) return wallet_error("AES-GCM encryption failed: cipher error");
  return detail::to_hex(out);
}

WalletResult<std::string> unprotect_key(std::string_view protected_hex, std::string_view password,
                                        std::string_view salt_hex) {
  DerivedKey key{};
  WipeOnExit wipe_key{key};
  if (auto d = derive_from_stored_salt(password, salt_hex, key); !d) return std::unexpected(d.error());

  auto data = detail::from_hex(protected_hex);
  if (!data) return wallet_error(data.error());
  // Too short even for a nonce gets its own message; every later fault uses the authentication
  // text.
  if (data->size() < kGcmNonceBytes) return wallet_error("Invalid encrypted data");
  const auto fail = [] { return wallet_error("AES-GCM decryption failed: " + std::string(kDecryptFault)); };
  const std::size_t body = data->size() - kGcmNonceBytes;
  // A body shorter than the tag is a missing tag; 28 bytes (nonce and tag only) gives ct_len 0 and
  // still has its tag checked.
  if (body < kGcmTagBytes || body - kGcmTagBytes > static_cast<std::size_t>(INT_MAX) - 16) return fail();
  const std::size_t ct_len = body - kGcmTagBytes;
  const std::uint8_t* nonce = data->data();
  const std::uint8_t* ct = nonce + kGcmNonceBytes;
  // The cipher reads the tag through a non-const pointer; it lives in our own buffer.
  std::uint8_t* tag = data->data() + kGcmNonceBytes + ct_len;

  std::vector<std::uint8_t> plain(ct_len + 16);
  // The decrypted secret is wiped on every exit, including after its hex copy is returned.
  WipeOnExit wipe_plain{plain};
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int final_len = 0;
  // EVP_DecryptFinal_ex checks the tag in constant time.
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmNonceBytes), nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
      EVP_DecryptUpdate(ctx.get(), plain.data(), &len, ct, static_cast<int>(ct_len)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagBytes), tag) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &final_len) == 1;
  // The tag is set after Update and verified by Final, so any failing step, including a tag
  // mismatch, yields the same text.
  if (!ok) return fail();
  // len + final_len counts the bytes actually written; the 16 spare bytes are not returned.
  return detail::to_hex(std::span(plain.data(), static_cast<std::size_t>(len + final_len)));
}

}  // namespace orvochain_fullnode_wallet::wallet_manager
