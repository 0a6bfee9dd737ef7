#include "wallet/master_password.hpp"

#include <openssl/rand.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/secret_file.hpp"
#include "wallet/detail/secret_string.hpp"
#include "wallet/detail/text.hpp"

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
      detail::wipe(out);
      return wallet_error("Failed to read random bytes from the operating system");
    }
    const std::uint32_t index = draw >> 26;  // 0..63
    if (index < kAlphabet.size()) out.push_back(kAlphabet[index]);
  }
  return out;
}

std::optional<std::string> master_password_from_env() {
  const char* raw = std::getenv(std::string(kMasterPasswordEnv).c_str());
  if (raw == nullptr) return std::nullopt;
  const std::string_view value(raw, std::strlen(raw));
  if (!detail::is_utf8(value)) return std::nullopt;
  return std::string(detail::trim_unicode_whitespace(value));
}

WalletResult<std::string> read_master_password_file(const std::filesystem::path& path) {
  auto bytes = orvo_platform::read_secret_file(path);
  if (!bytes) return wallet_error(bytes.error().message());
  detail::SecretString content(std::move(*bytes));
  if (!detail::is_utf8(content.view())) {
    return wallet_error(path.string() + ": the master password is neither sealed nor UTF-8 text");
  }
  return std::string(detail::trim_unicode_whitespace(content.view()));
}

}  // namespace orvochain_fullnode_wallet::wallet_manager
