// The error kind of mining and staking.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "core/error.hpp"
#include "crypto/error.hpp"

namespace orvochain_consensus {

// One error type for mining and staking: a Kind, a text detail that only InsufficientStake fills,
// and a variant that holds the wrapped chain or crypto error for CoreError and CryptoError.
class ConsensusError final : public orvochain_crypto::ErrorCause {
 public:
  enum class Kind {
    InvalidProofOfWork,
    InvalidProofOfStake,
    InsufficientStake,
    ValidatorNotFound,
    BlockNotFinalized,
    CoreError,
    CryptoError
  };

  // The plain kinds go through the private constructor, so outside code cannot pair a wrapping
  // Kind with an empty variant.
  static ConsensusError invalid_proof_of_work() { return ConsensusError(Kind::InvalidProofOfWork, {}); }
  static ConsensusError invalid_proof_of_stake() { return ConsensusError(Kind::InvalidProofOfStake, {}); }
  static ConsensusError insufficient_stake(std::string detail) {
    return ConsensusError(Kind::InsufficientStake, std::move(detail));
  }
  static ConsensusError validator_not_found() { return ConsensusError(Kind::ValidatorNotFound, {}); }
  static ConsensusError block_not_finalized() { return ConsensusError(Kind::BlockNotFinalized, {}); }

  // Wrapping conversions (variants CoreError and CryptoError).
  ConsensusError(orvochain_core::ChainError wrapped)  // NOLINT(google-explicit-constructor)
      : kind_(Kind::CoreError), wrapped_(std::move(wrapped)) {}
  // Implicit, so a ChainError or CryptoError converts wherever a ConsensusError is expected; the
  // Kind is set to match the stored alternative.
  ConsensusError(orvochain_crypto::CryptoError wrapped)  // NOLINT(google-explicit-constructor)
      : kind_(Kind::CryptoError), wrapped_(std::move(wrapped)) {}

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] const std::string& detail() const { return detail_; }
  // Non-null only when the variant holds a ChainError, which only the CoreError constructor
  // stores; get_if returns null otherwise.
  [[nodiscard]] const orvochain_core::ChainError* core_error() const {
    return std::get_if<orvochain_core::ChainError>(&wrapped_);
  }
  [[nodiscard]] const orvochain_crypto::CryptoError* crypto_error() const {
    return std::get_if<orvochain_crypto::CryptoError>(&wrapped_);
  }

  [[nodiscard]] std::string message() const override;
  [[nodiscard]] std::string debug() const override;
  [[nodiscard]] const orvochain_crypto::ErrorCause* source() const override;

  // Equality compares kind, detail and wrapped error, so two InsufficientStake errors with
  // different detail text are unequal.
  friend bool operator==(const ConsensusError& a, const ConsensusError& b) {
    return a.kind_ == b.kind_ && a.detail_ == b.detail_ && a.wrapped_ == b.wrapped_;
  }

 private:
  ConsensusError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
  // Holds monostate for every kind that wraps nothing.
  std::variant<std::monostate, orvochain_core::ChainError, orvochain_crypto::CryptoError> wrapped_;
};

// Result of a consensus operation: either a T or the ConsensusError that stopped it.
template <class T>
using ConsensusResult = std::expected<T, ConsensusError>;

}  // namespace orvochain_consensus
