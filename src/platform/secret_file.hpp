// Small per-user secrets kept in a file (the master password).
//
// On Windows the bytes are sealed with the per-user data protection API, so only the
// same user account can unseal them. Other systems offer no such per-user service;
// there the file holds the bytes as they are and is protected by being owner-only
// (0600). Either way the file is written atomically.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_io.hpp"

namespace orvo_platform {

// Seals `secret` and writes it to `path` (atomic, owner-only).
[[nodiscard]] std::expected<void, FileError> write_secret_file(const std::filesystem::path& path,
                                                               std::string_view secret);

// Makes the secret file at `path`, when there is one, open to its owner alone:
// its group and other permission bits are cleared (0644 becomes 0600), the
// owner's are kept. A file written by hand, or by an older release, may be
// readable by every local user. A missing entry, or one that is not a regular
// file, is left alone; on Windows, where the per-user profile folders already
// restrict access, nothing changes. Errors: the file cannot be looked up or
// its mode cannot be changed (another user owns it, say).
[[nodiscard]] std::expected<void, FileError> restrict_secret_file(const std::filesystem::path& path);

// Reads `path` and unseals its bytes. Bytes that do not unseal (a file written by
// hand, or on a system without sealing) are returned as they are; the caller decides
// whether they are acceptable text. The returned string holds a secret: wipe it after use.
[[nodiscard]] std::expected<std::string, FileError> read_secret_file(const std::filesystem::path& path);

}  // namespace orvo_platform
