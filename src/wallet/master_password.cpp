/*
 * Supplies the master password from three places: a fresh random value, the environment variable,
 * or the password file. Both read paths accept only UTF-8 text and return it trimmed of Unicode
 * white space; the file path holds the raw bytes in a SecretString while it checks them.
 */
#include "wallet/master_password.hpp"

#include <openssl/rand.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/secret_file.hpp"
#include "wallet/secret_string.hpp"
#include "core/unicode_text.hpp"

namespace orvochain_fullnode_wallet::wallet_manager {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kGeneratedLength = 32;

}  // namespace

WalletResult<std::string> generate_master_password() {
  static_assert(kAlphabet.size() == 62);
  std::string out;
  out.reserve(kGeneratedLength);
  while (out.size() < kGeneratedLength) {
    std::uint32_t draw = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&draw), sizeof draw) != 1) {
      // The partial password is wiped before the error is returned.
      wipe(out);
      return wallet_error("Failed to read random bytes from the operating system");
    }
    // The top six bits give 0..63; 62 and 63 are dropped and drawn again, so each of the 62
    // characters is equally likely.
    const std::uint32_t index = draw >> 26;  // 0..63
    if (index < kAlphabet.size()) out.push_back(kAlphabet[index]);
  }
  return out;
}

std::optional<std::string> master_password_from_env() {
  const char* raw = std::getenv(std::string(kMasterPasswordEnv).c_str());
  if (raw == nullptr) return std::nullopt;
  const std::string_view value(raw, std::strlen(raw));
  // A value that is not UTF-8 is treated the same as an unset variable.
  if (!orvochain_core::is_valid_utf8(value)) return std::nullopt;
  return std::string(orvochain_core::trim_white_space(value));
}

WalletResult<std::string> read_master_password_file(const std::filesystem::path& path) {
  auto bytes = orvo_platform::read_secret_file(path);
  if (!bytes) return wallet_error(bytes.error().message());
  SecretString content(std::move(*bytes));
  if (!orvochain_core::is_valid_utf8(content.view())) {
    // The message names the file, never its content.
    return wallet_error(path.string() + ": the master password is neither sealed nor UTF-8 text");
  }
  return std::string(orvochain_core::trim_white_space(content.view()));
}

}  // namespace orvochain_fullnode_wallet::wallet_manager
