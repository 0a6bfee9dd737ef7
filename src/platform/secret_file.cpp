/*
 * Writes, reads and tightens the permissions of files that hold secrets. On Windows the secret is
 * sealed with the data-protection API before the atomic write and unsealed after the read.
 * Elsewhere the bytes are stored as given and only the file mode protects them.
 */
#include "platform/secret_file.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <dpapi.h>
#include <optional>
#include <system_error>
#ifdef _MSC_VER
#pragma comment(lib, "crypt32.lib")
#endif
#else
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#endif

namespace orvo_platform {
namespace {

#ifdef _WIN32
// No entropy and no prompt are passed, so the blob is tied to the current Windows user; the
// system-allocated output is copied, then freed with LocalFree.
std::expected<std::string, std::string> seal(std::string_view secret) {
  DATA_BLOB in{static_cast<DWORD>(secret.size()), reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return std::unexpected(std::system_category().message(static_cast<int>(GetLastError())));
  }
  std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return sealed;
}

// Empty when the bytes do not unseal for this user; the system's plain buffer is zeroed before it
// is freed, once copied out.
std::optional<std::string> unseal(std::string_view bytes) {
  DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return std::nullopt;
  }
  std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return plain;
}
#endif

}  // namespace

std::expected<void, FileError> write_secret_file(const std::filesystem::path& path, std::string_view secret) {
#ifdef _WIN32
  auto sealed = seal(secret);
  if (!sealed) return std::unexpected(FileError{path, sealed.error()});
  return write_file_atomic(path, *sealed, true);
#else
  return write_file_atomic(path, secret, true);
#endif
}

std::expected<void, FileError> restrict_secret_file(const std::filesystem::path& path) {
#ifndef _WIN32
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // A missing file or parent directory is not an error: there is nothing to restrict.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return std::unexpected(FileError{path, std::generic_category().message(errno)});
  }
  // Non-regular files, and files already closed to group and others, are left alone, so chmod runs
  // only when needed.
  if (!S_ISREG(st.st_mode)) return {};
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) == 0) return {};
  // Keeps only the owner's bits: 0644 becomes 0600, 0755 becomes 0700.
  if (::chmod(path.c_str(), st.st_mode & S_IRWXU) != 0) {
    return std::unexpected(FileError{path, std::generic_category().message(errno)});
  }
#else
  (void)path;
#endif
  return {};
}

std::expected<std::string, FileError> read_secret_file(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(bytes.error());
#ifdef _WIN32
  // Bytes that do not unseal fall through and are returned as read.
  if (auto plain = unseal(*bytes)) {
    SecureZeroMemory(bytes->data(), bytes->size());
    return std::move(*plain);
  }
#endif
  return bytes;
}

}  // namespace orvo_platform
