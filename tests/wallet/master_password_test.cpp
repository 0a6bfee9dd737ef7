/*
 * Tests how the wallet manager settles its master password at start from the
 * ORVOCHAIN_MASTER_PASSWORD variable and master_password.txt, opening managers through the
 * WalletStoreTest fixture with or without the variable. A valid variable wins and is written to
 * the file only when no file exists. Without it, a readable stored password is used, and an absent
 * or blank file gets a generated 32-character alphanumeric password. Which password was chosen is
 * always checked through expect_store_password, which opens a new wallet's key with it. Cases also
 * check the file's mode and bytes, and that the password never reaches stderr.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/secret_file.hpp"
#include "wallet/key_protection.hpp"
#include "wallet/master_password.hpp"
#include "wallet_test_fixture.hpp"

namespace {

using namespace wallet_test;

enum class FileState { absent, blank, bare, sealed };
enum class EnvState { unset, too_short, valid };

constexpr const char* kBareFile = "file-password-1\n";
constexpr const char* kSealed = "sealed-password-2";
constexpr const char* kEnvValue = " \t abcdefgh \n";  // trims to 8 letters
constexpr const char* kEnvTrimmed = "abcdefgh";
constexpr const char* kBlankFile = "  \n\t \r\n";

// Only the permission bits; on a failed stat the zeroed struct gives 0 alongside the failed
// expectation.
unsigned mode_of(const fs::path& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 0777;
}

// 32 characters drawn only from the 62 ASCII letters and digits, the shape a generated password is
// checked against.
bool is_generated_password(const std::string& p) {
  return p.size() == 32 &&
         p.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos;
}

class MasterPassword : public WalletStoreTest {
 protected:
  // The password the store holds, seen through a wallet it protects.
  void expect_store_password(wm::WalletManager& m, const std::string& want) {
    auto w = m.create_wallet("probe");
    ASSERT_TRUE(w) << w.error().message;
    auto key = wm::unprotect_key(w->encrypted_private_key, want, w->salt);
    EXPECT_TRUE(key) << "the store does not hold the expected password";
  }
};

TEST_F(MasterPassword, EnvironmentTimesFileTable) {
  struct Case {
    EnvState env;
    FileState file;
  };
  // All twelve pairs of the three variable states and four file states.
  const Case cases[] = {
      {EnvState::unset, FileState::absent},     {EnvState::unset, FileState::blank},
      {EnvState::unset, FileState::bare},       {EnvState::unset, FileState::sealed},
      {EnvState::too_short, FileState::absent}, {EnvState::too_short, FileState::blank},
      {EnvState::too_short, FileState::bare},   {EnvState::too_short, FileState::sealed},
      {EnvState::valid, FileState::absent},     {EnvState::valid, FileState::blank},
      {EnvState::valid, FileState::bare},       {EnvState::valid, FileState::sealed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "env " << static_cast<int>(c.env) << ", file " << static_cast<int>(c.file));
    // Each case starts from an empty data folder, so no file or generated password carries over
    // from the previous case.
    fs::remove_all(data_dir());
    prepare_wallets_dir();
    switch (c.file) {
      case FileState::absent: break;
      case FileState::blank: put_file("master_password.txt", kBlankFile); break;
      case FileState::bare: put_file("master_password.txt", kBareFile); break;
      case FileState::sealed: ASSERT_TRUE(orvo_platform::write_secret_file(password_file(), kSealed)); break;
    }
    // A snapshot of the file's bytes, used below to show that an existing file is left as it was.
    const std::optional<std::string> before =
        c.file == FileState::absent ? std::nullopt : std::optional(file_bytes(password_file()));

    std::optional<std::string> env;
    // '  abc ' trims to three characters, under the 8-character minimum, so it must be warned
    // about and ignored.
    if (c.env == EnvState::too_short) env = "  abc ";
    if (c.env == EnvState::valid) env = kEnvValue;

    ::testing::internal::CaptureStderr();
    auto m = open(env);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(m) << m.error().message;

    const bool warned = log.find("ORVOCHAIN_MASTER_PASSWORD must be at least 8 characters") != std::string::npos;
    EXPECT_EQ(warned, c.env == EnvState::too_short);
    const bool generated = log.find("🔐 Generated default master password. Stored in \"" +
                                    password_file().string() + "\"") != std::string::npos;

    std::string want;
    // The branches give the order of precedence: a valid variable, then a bare or sealed file,
    // then a generated password for an absent or blank file.
    if (c.env == EnvState::valid) {
      want = kEnvTrimmed;
      EXPECT_FALSE(generated);
      if (before) {
        EXPECT_EQ(file_bytes(password_file()), *before) << "an existing file is left as it was";
      } else {
        EXPECT_EQ(orvo_platform::read_secret_file(password_file()).value(), kEnvTrimmed);
        EXPECT_EQ(mode_of(password_file()), 0600u) << "the stored password is readable by others";
      }
    } else if (c.file == FileState::bare || c.file == FileState::sealed) {
      // The bare file's trailing line end is not part of the password; the sealed file gives back
      // exactly what write_secret_file stored.
      want = c.file == FileState::bare ? "file-password-1" : kSealed;
      EXPECT_FALSE(generated);
      EXPECT_EQ(file_bytes(password_file()), *before);
    } else {
      EXPECT_TRUE(generated) << log;
      want = orvo_platform::read_secret_file(password_file()).value();
      EXPECT_TRUE(is_generated_password(want)) << "not a generated password";
      EXPECT_EQ(mode_of(password_file()), 0600u) << "the stored password is readable by others";
    }
    // Checked in every case, including the generated one, whose value is known only after the file
    // is read.
    EXPECT_EQ(log.find(want), std::string::npos) << "the password reached the log";
    expect_store_password(*m, want);
  }
}

TEST_F(MasterPassword, GeneratedOnceThenReadBackOnTheNextStart) {
  std::string first;
  {
    auto m = open_ok();
    first = orvo_platform::read_secret_file(password_file()).value();
  }
  ::testing::internal::CaptureStderr();
  auto m = open_ok();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("Generated"), std::string::npos);
  EXPECT_EQ(orvo_platform::read_secret_file(password_file()).value(), first);
  expect_store_password(m, first);

  // An empty file next to a valid variable stays empty; the next start without the
  // variable generates a password and replaces it.
  fs::remove_all(data_dir());
  put_file("master_password.txt", "");
  { auto with_env = open_ok(std::string("env-password")); }
  EXPECT_EQ(file_bytes(password_file()), "");
  { auto without = open_ok(); }
  EXPECT_TRUE(is_generated_password(file_bytes(password_file())));
}

// A file made by hand, or by an older release, may be readable by every local
// user: it is made owner-only at start, whichever source gives the password.
TEST_F(MasterPassword, AnExistingFileIsMadeOwnerOnlyWhateverTheSource) {
  struct Case {
    const char* name;
    std::optional<std::string> env;
    mode_t mode;
    mode_t want_mode;
    const char* want_password;
  };
  // The cases show that only group and other bits are removed: 0644, 0666 and 0640 become 0600,
  // while 0400 stays 0400 and is not widened. This happens even when the variable, not the file,
  // supplies the password.
  const Case cases[] = {
      {"from the variable", std::string(kEnvValue), 0644, 0600, kEnvTrimmed},
      {"from the file", std::nullopt, 0644, 0600, "file-password-1"},
      {"from the file, open to all", std::nullopt, 0666, 0600, "file-password-1"},
      {"from the file, a variable too short", std::string("abc"), 0640, 0600, "file-password-1"},
      {"from the file, read-only for its owner", std::nullopt, 0400, 0400, "file-password-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_dir());
    put_file("master_password.txt", kBareFile);
    // Set after the write so start-up sees the loose mode, whatever umask the file was created
    // under.
    ASSERT_EQ(::chmod(password_file().c_str(), c.mode), 0);
    auto m = open(c.env);
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(mode_of(password_file()), c.want_mode);
    EXPECT_EQ(file_bytes(password_file()), kBareFile) << "the file's content changed";
    expect_store_password(*m, c.want_password);
  }
}

TEST_F(MasterPassword, BadStoredPasswordsEndStartUp) {
  struct Case {
    const char* name;
    std::string bytes;  // empty: a folder in place of the file
    std::string error_part;
  };
  // A stored value that cannot be used ends start-up with an error rather than being replaced by a
  // generated password; non-UTF-8 bytes and a folder are both reported with the file's name.
  const Case cases[] = {
      {"five letters", "abcde\n", "Password must be at least 8 characters"},
      {"not UTF-8", std::string("\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8", 8), "master_password.txt"},
      {"a folder", "", "master_password.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_dir());
    if (c.bytes.empty()) {
      fs::create_directories(password_file());
    } else {
      put_file("master_password.txt", c.bytes);
    }
    auto m = open();
    ASSERT_FALSE(m);
    EXPECT_NE(m.error().message.find(c.error_part), std::string::npos) << m.error().message;
  }
}

TEST_F(MasterPassword, NonUnicodeVariableIsIgnoredSilently) {
  put_file("master_password.txt", kBareFile);
  ::testing::internal::CaptureStderr();
  // Nine 0xff bytes are not UTF-8: the variable is dropped without the length warning, and the
  // file's password is used.
  auto m = open(std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff", 9));
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(m);
  EXPECT_EQ(log.find("ORVOCHAIN_MASTER_PASSWORD"), std::string::npos);
  expect_store_password(*m, "file-password-1");
}

TEST_F(MasterPassword, SetMasterPasswordCountsBytes) {
  auto m = open_ok(std::string("initial-password"));
  // Seven bytes are refused, and the store keeps the password it had.
  auto short_one = m.set_master_password("seven77");
  ASSERT_FALSE(short_one);
  EXPECT_EQ(short_one.error().message, "Password must be at least 8 characters");
  expect_store_password(m, "initial-password");
  ASSERT_TRUE(m.set_master_password("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"));  // 4 characters, 8 bytes
  expect_store_password(m, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
}

TEST(MasterPasswordText, UnicodeTrimmingOfTheVariable) {
  // Everything around 'pass word' is removed by the trim, while the space inside it stays.
  orvo_test::ScopedEnv env("ORVOCHAIN_MASTER_PASSWORD", "\xe2\x80\x83\xc2\xa0 pass word \xe3\x80\x80\n");
  EXPECT_EQ(wm::master_password_from_env().value(), "pass word");
  // A second ScopedEnv inside the first unsets the variable, and with none set the reader gives no
  // value; the destructors run in reverse order, restoring the first setting and then the
  // original.
  orvo_test::ScopedEnv unset("ORVOCHAIN_MASTER_PASSWORD", std::nullopt);
  EXPECT_FALSE(wm::master_password_from_env());
}

}  // namespace
