// The permission bits every folder of this process gets at the moment it is
// created, seen at the creation call itself: this test binary defines mkdir
// and mkdirat, which record what they create and then make the folder through
// the system call. A folder made open to others and tightened after shows up
// here with its open mode, which a look at the folder afterwards cannot see.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace wallet_test {

// Records while it lives; one at a time.
class FolderCreationRecorder {
 public:
  FolderCreationRecorder();
  ~FolderCreationRecorder();
  FolderCreationRecorder(const FolderCreationRecorder&) = delete;
  FolderCreationRecorder& operator=(const FolderCreationRecorder&) = delete;

  // The permission bits `folder` had when it was created (the mode asked for,
  // less the umask of that moment); none when no creation of it was seen.
  [[nodiscard]] std::optional<mode_t> mode_at_creation(const std::filesystem::path& folder) const;
};

// Sets the process's umask for its lifetime.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t before_;
};

}  // namespace wallet_test
