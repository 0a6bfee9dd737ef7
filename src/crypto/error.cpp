#include "crypto/error.hpp"

#include <fmt/format.h>

namespace orvochain_crypto {

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", u);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

namespace {
std::string_view name_of(CryptoError::Kind kind) {
  switch (kind) {
    case CryptoError::Kind::InvalidSignature: return "InvalidSignature";
    case CryptoError::Kind::InvalidPublicKey: return "InvalidPublicKey";
    case CryptoError::Kind::InvalidPrivateKey: return "InvalidPrivateKey";
    case CryptoError::Kind::HashError: return "HashError";
    case CryptoError::Kind::SerializationError: return "SerializationError";
    case CryptoError::Kind::AddressError: return "AddressError";
  }
  return "Unknown";
}
}  // namespace

std::string CryptoError::message() const {
  switch (kind_) {
    case Kind::InvalidSignature: return "Invalid signature";
    case Kind::InvalidPublicKey: return "Invalid public key";
    case Kind::InvalidPrivateKey: return "Invalid private key";
    case Kind::HashError: return "Hash error: " + detail_;
    case Kind::SerializationError: return "Serialization error: " + detail_;
    case Kind::AddressError: return "Address error: " + detail_;
  }
  return "Unknown crypto error";
}

std::string CryptoError::debug() const {
  switch (kind_) {
    case Kind::HashError:
    case Kind::SerializationError:
    case Kind::AddressError:
      return fmt::format("{}({})", name_of(kind_), debug_quote(detail_));
    default:
      return std::string(name_of(kind_));
  }
}

}  // namespace orvochain_crypto
