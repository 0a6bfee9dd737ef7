/*
 * Turns a ConsensusError into text: message() gives the readable form, debug() gives the variant
 * name with any payload in parentheses, and source() exposes the wrapped chain or crypto error as
 * the next cause. The wrapped kinds take their text from the wrapped error's own message or debug.
 */
#include "consensus/error.hpp"

#include <fmt/format.h>

namespace orvochain_consensus {

std::string ConsensusError::message() const {
  switch (kind_) {
    case Kind::InvalidProofOfWork: return "Invalid proof of work";
    case Kind::InvalidProofOfStake: return "Invalid proof of stake";
    case Kind::InsufficientStake: return "Insufficient stake: " + detail_;
    case Kind::ValidatorNotFound: return "Validator not found";
    case Kind::BlockNotFinalized: return "Block not finalized";
    // If the variant holds nothing, an empty suffix is used instead of dereferencing a null
    // pointer.
    case Kind::CoreError: return "Core error: " + (core_error() ? core_error()->message() : std::string());
    case Kind::CryptoError: return "Crypto error: " + (crypto_error() ? crypto_error()->message() : std::string());
  }
  // Reached only for a Kind value outside the enumerators, since every case returns.
  return "Unknown consensus error";
}

std::string ConsensusError::debug() const {
  switch (kind_) {
    case Kind::InvalidProofOfWork: return "InvalidProofOfWork";
    case Kind::InvalidProofOfStake: return "InvalidProofOfStake";
    // Unlike message(), the detail passes through orvochain_crypto::debug_quote before it goes
    // inside the parentheses.
    case Kind::InsufficientStake: return fmt::format("InsufficientStake({})", orvochain_crypto::debug_quote(detail_));
    case Kind::ValidatorNotFound: return "ValidatorNotFound";
    case Kind::BlockNotFinalized: return "BlockNotFinalized";
    case Kind::CoreError: return fmt::format("CoreError({})", core_error() ? core_error()->debug() : std::string());
    case Kind::CryptoError:
      return fmt::format("CryptoError({})", crypto_error() ? crypto_error()->debug() : std::string());
  }
  return "Unknown";
}

const orvochain_crypto::ErrorCause* ConsensusError::source() const {
  // The core error is tried first; at most one of the two is non-null, because both live in the
  // same variant.
  if (const auto* c = core_error()) return c;
  if (const auto* c = crypto_error()) return c;
  return nullptr;
}

}  // namespace orvochain_consensus
