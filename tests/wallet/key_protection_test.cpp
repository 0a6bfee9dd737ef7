/*
 * Checks the wallet's key protection from outside: the shape of make_salt's output, protect_key's
 * output opened by an independent Argon2id derivation and a hand-written OpenSSL AES-256-GCM
 * decryption, a fresh nonce on every call, authentication failures from unprotect_key for tampered
 * or wrongly keyed input, the error texts for malformed hex and salts, and from_hex's own error
 * texts. The helpers at the top serve only the round-trip test. Each test makes its own salt, so
 * no test depends on another.
 */
#include "wallet/key_protection.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "wallet/detail/hex.hpp"

namespace {

namespace wm = orvochain_fullnode_wallet::wallet_manager;
using wm::detail::from_hex;
using wm::detail::to_hex;

const std::array<std::uint8_t, 32> kKey = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                           17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
constexpr std::string_view kPassword = "correct horse battery";

// Hex-decodes and reads the bytes as text; .value() throws on bad hex and so fails the test, which
// is why callers pass only hex already known good.
std::string ascii_of_hex(std::string_view hex) {
  auto bytes = from_hex(hex).value();
  return std::string(bytes.begin(), bytes.end());
}

// Whether `tool` is an executable file in one of the PATH folders.
bool on_path(const std::string& tool) {
  const char* path = std::getenv("PATH");
  // An unset PATH is read as empty, so the loop runs no times and the tool counts as absent.
  std::istringstream folders(path == nullptr ? "" : path);
  for (std::string folder; std::getline(folders, folder, ':');) {
    // Empty entries are skipped rather than taken as the current folder; X_OK asks whether this
    // process may execute the file.
    if (!folder.empty() && ::access((std::filesystem::path(folder) / tool).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The Argon2id key, derived by the command-line tool rather than our own code;
// the tool's output when it fails.
std::expected<std::vector<std::uint8_t>, std::string> argon2_cli(std::string_view password,
                                                                 std::string_view salt_text) {
  // The password goes in on standard input and the salt text is the argument; -r asks for the bare
  // hex hash, and 2>&1 folds the tool's error text into the same stream, so a failure message
  // comes back in out. The test passes only if these cost options match those protect_key derives
  // with.
  const std::string cmd = "printf '%s' '" + std::string(password) + "' | argon2 '" + std::string(salt_text) +
                          "' -id -t 2 -k 19456 -p 1 -l 32 -v 13 -r 2>&1";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return std::unexpected("popen failed");
  char buf[256] = {};
  // A single read of at most 255 bytes: a 32-byte key is 64 hex digits plus a line end, well
  // within it, and the last byte of buf stays zero.
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
  std::string out(buf, n);
  // pclose gives the wait status, so any non-zero exit or abnormal end is reported together with
  // the text read.
  const int status = ::pclose(p);
  if (status != 0) return std::unexpected("exit status " + std::to_string(status) + ": " + out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  auto bytes = from_hex(out);
  // The tool may exit 0 yet print other text; anything that does not decode to exactly 32 bytes is
  // reported with that text.
  if (!bytes || bytes->size() != 32) return std::unexpected("not a 32-byte hex key: " + out);
  return *bytes;
}

// AES-256-GCM decryption through OpenSSL's EVP interface, written out here.
std::optional<std::vector<std::uint8_t>> gcm_open(const std::vector<std::uint8_t>& key,
                                                  const std::vector<std::uint8_t>& blob) {
  // The blob is a 12-byte nonce, the ciphertext, then a 16-byte tag, so 28 bytes is the shortest
  // blob; a 60-byte blob (120 hex digits) gives ct_len 32.
  if (blob.size() < 28) return std::nullopt;
  const std::size_t ct_len = blob.size() - 28;
  std::vector<std::uint8_t> tag(blob.end() - 16, blob.end());
  // 16 spare bytes past the ciphertext leave room for whatever DecryptFinal_ex writes; the vector
  // is cut to len + fin afterwards.
  std::vector<std::uint8_t> out(ct_len + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0, fin = 0;
  // OpenSSL's default GCM IV length is 12 bytes, so passing blob.data() as the IV uses exactly the
  // nonce. The tag has to be set before DecryptFinal_ex, which is where a wrong key or altered
  // data makes the chain false; && stops at the first failing call.
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), blob.data()) == 1 &&
            EVP_DecryptUpdate(ctx, out.data(), &len, blob.data() + 12, static_cast<int>(ct_len)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx, out.data() + len, &fin) == 1;
  // Freed on both paths before the outcome is looked at.
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  out.resize(static_cast<std::size_t>(len + fin));
  return out;
}

TEST(KeyProtection, SaltIsHexOfAnUnpaddedBase64String) {
  // Two salts from separate calls must differ; 44 hex digits decode to 22 bytes, each an unpadded
  // base64 character (22 × 6 = 132 bits).
  auto a = wm::make_salt().value();
  auto b = wm::make_salt().value();
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 44u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  const auto text = ascii_of_hex(a);
  ASSERT_EQ(text.size(), 22u);
  EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
            std::string::npos);
}

TEST(KeyProtection, IndependentArgon2idAndGcmOpenTheProtectedKey) {
  const auto salt = wm::make_salt().value();
  // 120 hex digits are 60 bytes: a 12-byte nonce, 32 bytes of ciphertext for the 32-byte key, and
  // a 16-byte tag, matching gcm_open's layout.
  const auto protected_hex = wm::protect_key(kKey, kPassword, salt).value();
  ASSERT_EQ(protected_hex.size(), 120u);
  EXPECT_EQ(protected_hex.find_first_not_of("0123456789abcdef"), std::string::npos);

  // The derivation salt is the 22 ASCII characters, not the 16 random bytes.
  // The setup script installs the tool; only its absence excuses the check.
  if (!on_path("argon2")) GTEST_SKIP() << "the argon2 command-line tool is not installed";
  auto derived = argon2_cli(kPassword, ascii_of_hex(salt));
  ASSERT_TRUE(derived) << "the argon2 tool failed: " << derived.error();
  // gcm_open gives nothing when the tag does not verify, so a derived key that differs from
  // protect_key's fails the ASSERT below.
  auto plain = gcm_open(*derived, from_hex(protected_hex).value());
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, std::vector<std::uint8_t>(kKey.begin(), kKey.end()));
}

TEST(KeyProtection, FreshNonceEveryTimeAndBothOpen) {
  const auto salt = wm::make_salt().value();
  const auto a = wm::protect_key(kKey, kPassword, salt).value();
  const auto b = wm::protect_key(kKey, kPassword, salt).value();
  // The first 24 hex digits are the 12-byte nonce; two calls with the same key, password and salt
  // must still use different nonces.
  EXPECT_NE(a.substr(0, 24), b.substr(0, 24));
  EXPECT_NE(a, b);
  const std::string want = to_hex(kKey);
  // unprotect_key returns the key as hex, hence the comparison with to_hex.
  EXPECT_EQ(wm::unprotect_key(a, kPassword, salt).value(), want);
  EXPECT_EQ(wm::unprotect_key(b, kPassword, salt).value(), want);
}

TEST(KeyProtection, TamperingOrWrongPasswordFailsAuthentication) {
  const auto salt = wm::make_salt().value();
  const auto good = wm::protect_key(kKey, kPassword, salt).value();
  // Copies the good blob and flips the lowest bit of one byte, keeping the length unchanged.
  const auto flip = [&](std::size_t byte_index) {
    auto bytes = from_hex(good).value();
    bytes[byte_index] ^= 0x01;
    return to_hex(bytes);
  };
  struct Case {
    const char* name;
    std::string protected_hex;
    std::string password;
  };
  // Byte 0 lies in the nonce, byte 17 is ciphertext byte 5, and byte 59 is the last tag byte. The
  // shortened inputs are 59, 12 and 27 bytes long; each is at least 12 bytes and still gets the
  // authentication error.
  const Case cases[] = {
      {"nonce bit flipped", flip(0), std::string(kPassword)},
      {"ciphertext bit flipped", flip(12 + 5), std::string(kPassword)},
      {"tag bit flipped", flip(12 + 32 + 15), std::string(kPassword)},
      {"tag cut short", good.substr(0, good.size() - 2), std::string(kPassword)},
      {"nonce only", good.substr(0, 24), std::string(kPassword)},
      {"27 bytes", good.substr(0, 54), std::string(kPassword)},
      {"wrong master password", good, "another password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = wm::unprotect_key(c.protected_hex, c.password, salt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "AES-GCM decryption failed: authentication failed");
  }
}

TEST(KeyProtection, MalformedInputsGiveTheirErrors) {
  const auto salt = wm::make_salt().value();
  const auto good = wm::protect_key(kKey, kPassword, salt).value();
  struct Case {
    const char* name;
    std::string protected_hex;
    std::string salt;
    std::string want;
  };
  // 11 bytes (22 digits) and empty input fail as invalid data before any decryption, unlike the
  // 12-byte and longer inputs above. The 14-digit salt decodes to 7 bytes and is refused by the
  // derivation, both here and in protect_key below.
  const Case cases[] = {
      {"11 bytes", good.substr(0, 22), salt, "Invalid encrypted data"},
      {"empty", "", salt, "Invalid encrypted data"},
      {"odd protected key", good.substr(0, 23), salt, "Odd number of digits"},
      {"non-hex protected key", "zz" + good.substr(2), salt, "Invalid character 'z' at position 0"},
      {"salt of 7 bytes", good, "73616c74736c74", "Argon2 key derivation failed: salt is too short"},
      {"odd salt", good, salt.substr(1), "Odd number of digits"},
      {"non-hex salt", good, "0x" + salt.substr(2), "Invalid character 'x' at position 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = wm::unprotect_key(c.protected_hex, kPassword, c.salt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.want);
  }
  auto short_salt = wm::protect_key(kKey, kPassword, "73616c74736c74");
  ASSERT_FALSE(short_salt);
  EXPECT_EQ(short_salt.error().message, "Argon2 key derivation failed: salt is too short");
}

TEST(Hex, DecoderErrorTexts) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"odd length first", "0xabc", "Odd number of digits"},
      {"second digit of a pair", "0x", "Invalid character 'x' at position 1"},
      {"first digit of a pair", "ab g0", "Odd number of digits"},
      {"space", "ab g", "Invalid character ' ' at position 2"},
      {"line end", "ab\n0", "Invalid character '\\n' at position 2"},
      {"quote", "'0", "Invalid character '\\'' at position 0"},
      {"control byte", std::string("\x01") + "0", "Invalid character '\\u{1}' at position 0"},
      {"non-ASCII byte", "\xc3\xa9", "Invalid character '\xc3\x83' at position 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = from_hex(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
  }
  // Upper- and lower-case digits are both accepted, and empty text decodes to an empty vector
  // rather than an error.
  EXPECT_EQ(from_hex("00fFaA").value(), (std::vector<std::uint8_t>{0x00, 0xff, 0xaa}));
  EXPECT_TRUE(from_hex("").value().empty());
}

}  // namespace
