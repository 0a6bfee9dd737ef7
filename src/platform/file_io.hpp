// Whole-file reads and atomic whole-file writes.
//
// write_file_atomic never leaves a half-written file behind: the bytes go to a
// temporary file in the same folder, which is flushed to disk and then renamed over
// the target, so a reader (or a crash) sees either the old content or the new.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvo_platform {

// A failed file operation: the file and the system's reason.
struct FileError {
  std::filesystem::path path;
  std::string reason;

  // "<path>: <reason>", the text shown to the user.
  [[nodiscard]] std::string message() const;
};

// Largest file read_file accepts by default; the program's own files are far smaller,
// and the cap keeps a stray huge file from exhausting memory.
inline constexpr std::size_t kDefaultMaxFileBytes = 16u << 20;

// Reads the whole file as bytes (no text conversion).
[[nodiscard]] std::expected<std::string, FileError> read_file(const std::filesystem::path& path,
                                                              std::size_t max_bytes = kDefaultMaxFileBytes);

// Creates or replaces `path` with `bytes`. With `owner_only` the new file is
// readable and writable by its owner alone (0600; on Windows the per-user profile
// folders already restrict access). The folder must exist.
[[nodiscard]] std::expected<void, FileError> write_file_atomic(const std::filesystem::path& path,
                                                               std::string_view bytes, bool owner_only);

// Creates the folder `path` and its missing parents, and makes `path` itself
// (new or already there) open to its owner alone (0700), so other local users
// cannot list what it holds. Parents keep the mode the umask gives. A new
// folder is made 0700 from the start, never briefly open to others. On Windows
// the per-user profile folders already restrict access and modes are left.
[[nodiscard]] std::expected<void, FileError> create_owner_only_directory(const std::filesystem::path& path);

}  // namespace orvo_platform
