/*
 * Checks two hashing rules: which algorithm a block height uses, and how many leading zero bits a
 * hex text has. Algorithms rotate Sha256, Scrypt, Argon2 per 100,000 heights. Leading zero bits
 * are counted only when the whole text decodes as hex.
 */
#include "core/hash_rules.hpp"

#include <gtest/gtest.h>

namespace {

using orvochain_crypto::HashAlgorithm;

TEST(HashAlgorithmForHeight, CyclesEvery100000Heights) {
  const std::pair<std::uint64_t, HashAlgorithm> cases[] = {
      {0, HashAlgorithm::Sha256},       {99'999, HashAlgorithm::Sha256},  {100'000, HashAlgorithm::Scrypt},
      {199'999, HashAlgorithm::Scrypt}, {200'000, HashAlgorithm::Argon2}, {299'999, HashAlgorithm::Argon2},
      {300'000, HashAlgorithm::Sha256}, {UINT64_MAX, static_cast<HashAlgorithm>((UINT64_MAX / 100'000) % 3)},
  };
  for (const auto& [height, want] : cases) {
    SCOPED_TRACE(height);
    EXPECT_EQ(orvochain_core::hash_algorithm_for_height(height), want);
  }
}

TEST(LeadingZeroBits, CountsBitsOfTheHexText) {
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"80", 0},   {"7f", 1},           {"0f", 4},           {"00ff", 8},        {"0000000f", 28},
      {"0000", 16}, {"", 0},            {"0F", 4},           {"abc", std::nullopt}, {"zz", std::nullopt},
      {"0080", 8}, {"00zz", std::nullopt}, {"01zz", std::nullopt},  // the whole text must decode
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(orvochain_core::leading_zero_bits(text), want);
  }
}

}  // namespace
