#include "folder_creation_modes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Creation {
  std::filesystem::path path;
  mode_t mode;
};

// Constant-initialised: the sanitizer runtimes may create folders before any
// constructor of this file has run.
std::atomic<bool> recording{false};
std::mutex creations_mutex;  // guards creations()
std::vector<Creation>& creations() {
  static std::vector<Creation> all;
  return all;
}

// The path's normal form, without a trailing separator.
std::filesystem::path normal(const std::filesystem::path& p) {
  auto n = p.lexically_normal();
  return n.has_filename() ? n : n.parent_path();
}

std::filesystem::path absolute_for(int dirfd, const char* path) {
  std::filesystem::path p(path);
  std::error_code ec;
  if (p.is_absolute() || dirfd == AT_FDCWD) return normal(std::filesystem::absolute(p, ec));
  const auto base = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(dirfd), ec);
  return normal(base / p);
}

int create_and_record(int dirfd, const char* path, mode_t mode) {
  const long made = ::syscall(SYS_mkdirat, dirfd, path, mode);
  if (made == 0 && recording.load()) {
    // Only tests read the umask this way, one at a time: it is process-wide.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const std::scoped_lock lock(creations_mutex);
    creations().push_back({absolute_for(dirfd, path), static_cast<mode_t>(mode & ~mask & 07777)});
  }
  return static_cast<int>(made);
}

}  // namespace

// The program's own folder creations, and the standard library's, come here.
extern "C" int mkdir(const char* path, mode_t mode) noexcept { return create_and_record(AT_FDCWD, path, mode); }
extern "C" int mkdirat(int dirfd, const char* path, mode_t mode) noexcept {
  return create_and_record(dirfd, path, mode);
}

namespace wallet_test {

FolderCreationRecorder::FolderCreationRecorder() {
  const std::scoped_lock lock(creations_mutex);
  creations().clear();
  [[maybe_unused]] const bool was = recording.exchange(true);
  assert(!was && "one recorder at a time");
}

FolderCreationRecorder::~FolderCreationRecorder() { recording.store(false); }

std::optional<mode_t> FolderCreationRecorder::mode_at_creation(const std::filesystem::path& folder) const {
  const auto wanted = normal(std::filesystem::absolute(folder));
  const std::scoped_lock lock(creations_mutex);
  for (const auto& c : creations()) {
    if (c.path == wanted) return c.mode;
  }
  return std::nullopt;
}

ScopedUmask::ScopedUmask(mode_t mask) : before_(::umask(mask)) {}
ScopedUmask::~ScopedUmask() { ::umask(before_); }

}  // namespace wallet_test
