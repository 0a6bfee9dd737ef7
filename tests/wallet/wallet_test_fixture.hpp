// Shared by the wallet-store tests: a store in its own temp data folder, the
// master-password variable under test control, and stderr capture for log checks.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_io.hpp"
#include "platform/log.hpp"
#include "support/temp_folder.hpp"
#include "wallet/wallet_manager.hpp"

namespace wallet_test {

namespace wm = orvochain_fullnode_wallet::wallet_manager;
namespace fs = std::filesystem;

class WalletStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { orvo_log::init("", orvo_log::Style::never); }

  fs::path data_dir() const { return tmp_.path() / "orvochain"; }
  fs::path wallets_dir() const { return data_dir() / "wallets"; }
  fs::path password_file() const { return wallets_dir() / "master_password.txt"; }

  void prepare_wallets_dir() const { fs::create_directories(wallets_dir()); }
  void put_file(const std::string& name, const std::string& bytes) const {
    prepare_wallets_dir();
    ASSERT_TRUE(orvo_platform::write_file_atomic(wallets_dir() / name, bytes, false));
  }
  std::string file_bytes(const fs::path& p) const { return orvo_platform::read_file(p).value(); }

  // Opens the store with the variable set as given (unset when empty).
  wm::WalletResult<wm::WalletManager> open(std::optional<std::string> env = std::nullopt) const {
    orvo_test::ScopedEnv guard("ORVOCHAIN_MASTER_PASSWORD", std::move(env));
    return wm::WalletManager::open(data_dir());
  }
  wm::WalletManager open_ok(std::optional<std::string> env = std::nullopt) const {
    auto m = open(std::move(env));
    EXPECT_TRUE(m) << m.error().message;
    return std::move(*m);
  }

  orvo_test::TempFolder tmp_;
};

}  // namespace wallet_test
