/*
 * Checks the three error layers (crypto, chain and consensus) through the shared ErrorCause
 * interface. For each error it checks the user-facing message(), the debug() text, and the
 * source() links that lead from a wrapping error down to the one it wraps. It also checks that a
 * lower-layer error turns into a higher-layer one by plain conversion. A wrapping error's message
 * puts its own prefix before the wrapped message, while debug texts nest the kind names in
 * parentheses and quote string details.
 */
#include <gtest/gtest.h>

#include <vector>

#include "consensus/error.hpp"

namespace {

using orvochain_consensus::ConsensusError;
using orvochain_core::ChainError;
using orvochain_crypto::CryptoError;
using orvochain_crypto::ErrorCause;

TEST(ErrorKinds, DisplayAndDebugTexts) {
  struct Case {
    const char* name;
    // Held as a reference to the base, so each case calls message() and debug() through
    // ErrorCause; the named locals above must outlive the table.
    const ErrorCause& error;
    const char* message;
    const char* debug;
  };
  const CryptoError hash = CryptoError::hash_error("boom");
  const CryptoError sig = CryptoError::invalid_signature();
  const ChainError balance = ChainError::insufficient_balance();
  const ChainError empty_block = ChainError::invalid_block("");
  const ChainError quoted = ChainError::invalid_transaction("say \"hi\"\n");
  const ChainError controls = ChainError::invalid_block("a\x1b[2J\xc2\x9b\x7f\xe2\x80\xa8\xff");
  // A CryptoError assigned to a ChainError becomes the chain's CryptoError kind, which is where
  // the "Crypto error: " prefix in the expected message comes from.
  const ChainError wrapped_address = CryptoError::address_error("Invalid hex string");
  const ConsensusError stake = ConsensusError::insufficient_stake("need 5");
  const ConsensusError pow = ConsensusError::invalid_proof_of_work();
  // Two conversions stack here: crypto into chain, then chain into consensus, giving three layers
  // whose prefixes read outermost first.
  const ConsensusError nested = ChainError(CryptoError::invalid_signature());
  // A crypto error also converts straight into a consensus error with no core layer between, so
  // only one prefix is added.
  const ConsensusError crypto_direct = CryptoError::invalid_public_key();
  const Case cases[] = {
      {"hash error", hash, "Hash error: boom", R"(HashError("boom"))"},
      {"no payload", sig, "Invalid signature", "InvalidSignature"},
      {"insufficient balance", balance, "Insufficient balance", "InsufficientBalance"},
      {"empty detail", empty_block, "Invalid block: ", R"(InvalidBlock(""))"},
      {"escaped quote", quoted, "Invalid transaction: say \"hi\"\n", R"(InvalidTransaction("say \"hi\"\n"))"},
      // Debug texts are escaped by the program's one rule for text in a line.
      {"controls, C1, DEL, U+2028 and invalid UTF-8", controls, "Invalid block: a\x1b[2J\xc2\x9b\x7f\xe2\x80\xa8\xff",
       "InvalidBlock(\"a\\u001b[2J\\u009b\\u007f\\u2028\xef\xbf\xbd\")"},
      {"chain wraps crypto", wrapped_address, "Crypto error: Address error: Invalid hex string",
       R"(CryptoError(AddressError("Invalid hex string")))"},
      {"stake", stake, "Insufficient stake: need 5", R"(InsufficientStake("need 5"))"},
      {"proof of work", pow, "Invalid proof of work", "InvalidProofOfWork"},
      {"three levels", nested, "Core error: Crypto error: Invalid signature", "CoreError(CryptoError(InvalidSignature))"},
      {"consensus wraps crypto", crypto_direct, "Crypto error: Invalid public key", "CryptoError(InvalidPublicKey)"},
  };
  for (const auto& c : cases) {
    // All cases share one loop, so the case name is attached to any failure to show which row
    // broke.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(ErrorKinds, SourceChainFollowsTheWrapping) {
  const ConsensusError top = ChainError(CryptoError::invalid_signature());
  std::vector<std::string> chain;
  // Walks from the outermost error through source() until it returns null, collecting one message
  // per layer; the innermost error has no source and ends the walk.
  for (const ErrorCause* e = &top; e != nullptr; e = e->source()) chain.push_back(e->message());
  EXPECT_EQ(chain, (std::vector<std::string>{"Core error: Crypto error: Invalid signature",
                                             "Crypto error: Invalid signature", "Invalid signature"}));
  ASSERT_NE(top.core_error(), nullptr);
  EXPECT_EQ(top.core_error()->kind(), ChainError::Kind::CryptoError);
  // Errors built from a string detail, or from nothing, wrap no other error, so their source is
  // null.
  EXPECT_EQ(ChainError::state_error("x").source(), nullptr);
  EXPECT_EQ(ConsensusError::validator_not_found().source(), nullptr);

  // A copy owns its wrapped error: the source outlives the original.
  std::optional<ConsensusError> original = top;
  // The original is destroyed before the copy's sources are read, so a copy that pointed into the
  // original's wrapped errors would show up in the two-step walk below.
  const ConsensusError copy = *original;
  original.reset();
  ASSERT_NE(copy.source(), nullptr);
  EXPECT_EQ(copy.source()->source()->message(), "Invalid signature");
}

TEST(ErrorKinds, ConversionsPassThroughResults) {
  auto lower = []() -> std::expected<int, CryptoError> { return std::unexpected(CryptoError::invalid_private_key()); };
  auto middle = [&]() -> std::expected<int, ChainError> {
    auto r = lower();
    // The CryptoError is converted to ChainError as the expected's error is built; upper does the
    // same from ChainError to ConsensusError.
    if (!r) return std::unexpected(r.error());
    return *r;
  };
  auto upper = [&]() -> std::expected<int, ConsensusError> {
    auto r = middle();
    if (!r) return std::unexpected(r.error());
    return *r;
  };
  auto r = upper();
  ASSERT_FALSE(r);
  // The outermost kind is the consensus wrapper of a chain error, while the message still carries
  // both lower prefixes.
  EXPECT_EQ(r.error().kind(), ConsensusError::Kind::CoreError);
  EXPECT_EQ(r.error().message(), "Core error: Crypto error: Invalid private key");
}

}  // namespace
