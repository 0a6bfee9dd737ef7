/*
 * Tests the file helpers in orvo_platform, each case in a fresh TempFolder. write_file_atomic must
 * write exact bytes, set or tighten the mode and leave no temporary file. read_file must honour a
 * size cap, and create_owner_only_directory must make or tighten a folder. The secret-file pair
 * must round-trip its text. The helpers mode_of and entries_in read permission bits and count
 * folder entries for these checks.
 */
#include "platform/file_io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/secret_file.hpp"
#include "support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

// Masking with 0777 keeps only permission bits, dropping file-type and special bits, so results
// compare directly with values like 0600. EXPECT rather than ASSERT is used because ASSERT cannot
// return a value.
unsigned mode_of(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

// Counts only the folder's direct entries. After a replace, a leftover temporary file would make
// the count 2 instead of 1.
std::size_t entries_in(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(WriteFileAtomic, CreatesAndReplacesWithExactBytesAndMode) {
  orvo_test::TempFolder tmp;
  const auto path = tmp.path() / "a.json";
  // The explicit length 8 keeps the embedded NUL; built from the bare literal the string would
  // stop at "one". This shows the write is byte-exact.
  const std::string first("one\0two\n", 8);
  ASSERT_TRUE(orvo_platform::write_file_atomic(path, first, /*owner_only=*/true));
  EXPECT_EQ(orvo_platform::read_file(path).value(), first);
  EXPECT_EQ(mode_of(path), 0600u);

  // Replacing an existing, wider-permission file leaves exactly the new bytes,
  // owner-only, and no temporary file beside it.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(orvo_platform::write_file_atomic(path, "x", true));
  EXPECT_EQ(orvo_platform::read_file(path).value(), "x");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(entries_in(tmp.path()), 1u);

  // Empty content gives a zero-byte file that reads back as an empty string, not an error.
  ASSERT_TRUE(orvo_platform::write_file_atomic(path, "", true));
  EXPECT_EQ(orvo_platform::read_file(path).value(), "");
}

TEST(WriteFileAtomic, FailureNamesTheFileAndLeavesNothingBehind) {
  orvo_test::TempFolder tmp;
  // The parent folder is not created, so the write fails, and the error message names the target
  // file.
  const auto missing = tmp.path() / "no-such-dir" / "w.json";
  auto r = orvo_platform::write_file_atomic(missing, "data", true);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("w.json"), std::string::npos);

  // The target is a folder: rename fails, the temporary file is removed.
  const auto dir_target = tmp.path() / "d.json";
  fs::create_directory(dir_target);
  fs::create_directory(dir_target / "child");  // a non-empty folder cannot be replaced
  ASSERT_FALSE(orvo_platform::write_file_atomic(dir_target, "data", true));
  // A count of 1 means only d.json remains in the temp folder, with no temporary file left beside
  // it.
  EXPECT_EQ(entries_in(tmp.path()), 1u);
}

TEST(ReadFile, ReportsMissingFoldersAndOversizeFiles) {
  orvo_test::TempFolder tmp;
  auto missing = orvo_platform::read_file(tmp.path() / "none.txt");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("none.txt"), std::string::npos);

  // Reading a folder is an error, not an empty result.
  EXPECT_FALSE(orvo_platform::read_file(tmp.path()));  // a folder

  const auto big = tmp.path() / "big.bin";
  ASSERT_TRUE(orvo_platform::write_file_atomic(big, std::string(100, 'a'), false));
  // The second argument is an inclusive size cap: a 100-byte file fails with cap 99 and reads
  // whole with cap 100.
  EXPECT_FALSE(orvo_platform::read_file(big, 99));
  EXPECT_EQ(orvo_platform::read_file(big, 100).value().size(), 100u);
}

TEST(CreateOwnerOnlyDirectory, MakesOrTightensTheFolderToItsOwnerAlone) {
  struct Case {
    const char* name;
    std::optional<unsigned> existing_mode;  // none: the folder and a parent are missing
  };
  const Case cases[] = {{"new, with a missing parent", std::nullopt},
                        {"existing, made with the usual umask", 0755},
                        {"existing, open to all", 0777},
                        {"existing, already owner-only", 0700}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvo_test::TempFolder tmp;
    // The target sits two levels below the temp folder, so the "new" case must also create a
    // missing parent.
    const auto dir = tmp.path() / "orvochain" / "wallets";
    if (c.existing_mode) {
      fs::create_directories(dir);
      // A file inside the folder lets the test check that tightening keeps the contents.
      std::ofstream(dir / "0xabc.json") << "{}";
      ASSERT_EQ(::chmod(dir.c_str(), *c.existing_mode), 0);
    }
    // Pinning the temp folder to 0755 gives the final check a known mode for a folder above the
    // target.
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    auto made = orvo_platform::create_owner_only_directory(dir);
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(mode_of(dir), 0700u);
    if (c.existing_mode) {
      EXPECT_TRUE(fs::exists(dir / "0xabc.json"));  // contents untouched
    }
    // Only the folder itself changes: the parent it made keeps the umask's mode.
    EXPECT_EQ(mode_of(tmp.path()), 0755u);
  }
}

TEST(CreateOwnerOnlyDirectory, AFileInTheWayIsAnErrorNamingThePath) {
  orvo_test::TempFolder tmp;
  const auto dir = tmp.path() / "wallets";
  // A regular file named "wallets" occupies the path the folder should take.
  ASSERT_TRUE(orvo_platform::write_file_atomic(dir, "x", false));
  auto made = orvo_platform::create_owner_only_directory(dir);
  ASSERT_FALSE(made);
  EXPECT_NE(made.error().message().find(dir.string()), std::string::npos) << made.error().message();
  // The failed call leaves the file in place with its content.
  EXPECT_EQ(orvo_platform::read_file(dir).value(), "x");
}

TEST(SecretFile, RoundTripsOwnerOnlyAndReadsBareText) {
  orvo_test::TempFolder tmp;
  const auto path = tmp.path() / "master_password.txt";
  // A secret file is written owner-only and read back unchanged.
  ASSERT_TRUE(orvo_platform::write_secret_file(path, "s3cret-password"));
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(orvo_platform::read_secret_file(path).value(), "s3cret-password");

  // A file written by hand is handed back as its bytes.
  ASSERT_TRUE(orvo_platform::write_file_atomic(path, "typed by hand\n", false));
  // Bytes come back untrimmed, trailing line feed included.
  EXPECT_EQ(orvo_platform::read_secret_file(path).value(), "typed by hand\n");
}

}  // namespace
