// The error kind of cryptographic operations, and the small interface every
// ledger error kind shares so that an application error can walk a chain of
// causes (message, debug form, source) without knowing the concrete kinds.
#pragma once

#include <expected>
#include <string>

namespace orvochain_crypto {

// One link in a chain of causes. Implemented by CryptoError, ChainError and
// ConsensusError; `source()` points into the error itself (valid while it lives).
class ErrorCause {
 public:
  virtual ~ErrorCause() = default;
  [[nodiscard]] virtual std::string message() const = 0;  // display text
  [[nodiscard]] virtual std::string debug() const = 0;    // debug form
  [[nodiscard]] virtual const ErrorCause* source() const = 0;

 protected:
  ErrorCause() = default;
  ErrorCause(const ErrorCause&) = default;
  ErrorCause& operator=(const ErrorCause&) = default;
};

class CryptoError final : public ErrorCause {
 public:
  // Declaration order matters: it is the order the variants are listed in.
  enum class Kind { InvalidSignature, InvalidPublicKey, InvalidPrivateKey, HashError, SerializationError, AddressError };

  static CryptoError invalid_signature() { return CryptoError(Kind::InvalidSignature, {}); }
  static CryptoError invalid_public_key() { return CryptoError(Kind::InvalidPublicKey, {}); }
  static CryptoError invalid_private_key() { return CryptoError(Kind::InvalidPrivateKey, {}); }
  static CryptoError hash_error(std::string detail) { return CryptoError(Kind::HashError, std::move(detail)); }
  static CryptoError serialization_error(std::string detail) {
    return CryptoError(Kind::SerializationError, std::move(detail));
  }
  static CryptoError address_error(std::string detail) { return CryptoError(Kind::AddressError, std::move(detail)); }

  [[nodiscard]] Kind kind() const { return kind_; }
  // The detail text of a variant that carries one; empty otherwise.
  [[nodiscard]] const std::string& detail() const { return detail_; }

  [[nodiscard]] std::string message() const override;
  [[nodiscard]] std::string debug() const override;
  [[nodiscard]] const ErrorCause* source() const override { return nullptr; }

  friend bool operator==(const CryptoError& a, const CryptoError& b) {
    return a.kind_ == b.kind_ && a.detail_ == b.detail_;
  }

 private:
  CryptoError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

template <class T>
using CryptoResult = std::expected<T, CryptoError>;

// Writes `text` as a quoted string, as the debug forms show texts: escaped by
// the one rule for text in a line (text/line_escape.hpp), quotation marks and
// backslashes included.
[[nodiscard]] std::string debug_quote(std::string_view text);

}  // namespace orvochain_crypto
