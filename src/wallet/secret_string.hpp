// A string that holds a secret (a password, a private key in hex): its bytes are
// overwritten when it is destroyed, replaced or moved from.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvochain_fullnode_wallet::wallet_manager {

// Overwrite the whole buffer (OPENSSL_cleanse, which the optimiser keeps), then empty it.
void wipe(std::string& s);
void wipe(std::vector<std::uint8_t>& v);
void wipe(std::span<std::uint8_t> bytes);

class SecretString {
 public:
  SecretString() = default;
  // Takes a copy and wipes the source, which may keep the bytes in its small-string buffer.
  explicit SecretString(std::string&& value) : value_(value) { wipe(value); }
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  // Moving a short string copies its bytes (small-string buffer), so the source is
  // wiped explicitly.
  SecretString(SecretString&& other) noexcept : value_(other.value_) { wipe(other.value_); }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      wipe(value_);
      value_ = other.value_;
      wipe(other.value_);
    }
    return *this;
  }
  ~SecretString() { wipe(value_); }

  [[nodiscard]] std::string_view view() const { return value_; }
  [[nodiscard]] bool empty() const { return value_.empty(); }
  // Hands the value to a caller that takes over the duty to wipe it.
  [[nodiscard]] std::string release() {
    std::string out = value_;
    wipe(value_);
    return out;
  }

 private:
  std::string value_;
};

}  // namespace orvochain_fullnode_wallet::wallet_manager
