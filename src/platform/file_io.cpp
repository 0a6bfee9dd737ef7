#include "platform/file_io.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvo_platform {
namespace {

std::string errno_text(int err) { return std::generic_category().message(err); }

FileError fail(const std::filesystem::path& path, std::string reason) { return FileError{path, std::move(reason)}; }

// Temporary name beside the target. It starts with "." and ends in neither the
// target's extension nor ".json", so folder scans never mistake it for a real file.
std::filesystem::path temp_path_for(const std::filesystem::path& path) {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  return path.parent_path() / fmt::format(".{}.tmp-{:016x}", path.filename().string(), gen());
}

}  // namespace

std::string FileError::message() const { return fmt::format("{}: {}", path.string(), reason); }

std::expected<std::string, FileError> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
#ifdef _WIN32
  std::FILE* f = _wfopen(path.c_str(), L"rb");
#else
  std::FILE* f = std::fopen(path.c_str(), "rb");
#endif
  if (f == nullptr) return std::unexpected(fail(path, errno_text(errno)));
  std::string out;
  char buf[8192];
  // The buffer may hold a secret (the master-password file is read through here).
  struct Cleanse {
    char* p;
    std::size_t n;
    ~Cleanse() { OPENSSL_cleanse(p, n); }
  } cleanse{buf, sizeof buf};
  while (true) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    if (n > 0) {
      if (out.size() + n > max_bytes) {
        std::fclose(f);
        return std::unexpected(fail(path, fmt::format("file is larger than {} bytes", max_bytes)));
      }
      out.append(buf, n);
    }
    if (n < sizeof buf) {
      if (std::ferror(f)) {
        const int err = errno;  // e.g. EISDIR for a folder
        std::fclose(f);
        return std::unexpected(fail(path, errno_text(err)));
      }
      break;
    }
  }
  std::fclose(f);
  return out;
}

#ifdef _WIN32

std::expected<void, FileError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                 bool /*owner_only: profile folders carry per-user ACLs*/) {
  const auto tmp = temp_path_for(path);
  HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return std::unexpected(fail(path, std::system_category().message(static_cast<int>(GetLastError()))));
  }
  auto cleanup = [&](DWORD err) {
    CloseHandle(h);
    DeleteFileW(tmp.c_str());
    return std::unexpected(fail(path, std::system_category().message(static_cast<int>(err))));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (!WriteFile(h, bytes.data() + done, chunk, &wrote, nullptr)) return cleanup(GetLastError());
    done += wrote;
  }
  if (!FlushFileBuffers(h)) return cleanup(GetLastError());
  CloseHandle(h);
  if (!MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD err = GetLastError();
    DeleteFileW(tmp.c_str());
    return std::unexpected(fail(path, std::system_category().message(static_cast<int>(err))));
  }
  return {};
}

#else

std::expected<void, FileError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                 bool owner_only) {
  const mode_t mode = owner_only ? 0600 : 0644;
  std::filesystem::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = temp_path_for(path);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return std::unexpected(fail(path, errno_text(errno)));
  }
  if (fd < 0) return std::unexpected(fail(path, "cannot create a temporary file"));

  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(fail(path, errno_text(err)));
  };
  // The umask can only narrow the mode; fchmod makes owner-only exact.
  if (owner_only && ::fchmod(fd, 0600) != 0) return abandon(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(fail(path, errno_text(err)));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(fail(path, errno_text(err)));
  }
  // Make the rename itself durable. A failure here leaves the new content in place
  // and readable, so it is not reported.
  const auto dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

#endif

std::expected<void, FileError> create_owner_only_directory(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(fail(path, ec.message()));
#ifdef _WIN32
  std::filesystem::create_directory(path, ec);
  if (ec) return std::unexpected(fail(path, ec.message()));
#else
  if (::mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST) return std::unexpected(fail(path, errno_text(errno)));
  // An existing entry must be a folder (through a link is fine); then it is
  // tightened. The umask may also have taken bits off a new folder's 0700.
  if (!std::filesystem::is_directory(path, ec)) {
    return std::unexpected(fail(path, ec ? ec.message() : errno_text(ENOTDIR)));
  }
  if (::chmod(path.c_str(), S_IRWXU) != 0) return std::unexpected(fail(path, errno_text(errno)));
#endif
  return {};
}

}  // namespace orvo_platform
