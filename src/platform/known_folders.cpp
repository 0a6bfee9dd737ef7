/*
 * Finds the per-user data folders: on Windows the shell's roaming and local application-data
 * folders, elsewhere the XDG data home for both. The program's own folders add the app name to
 * either, falling back to the current directory when no base is found.
 */
#include "platform/known_folders.hpp"

#include <cstdlib>
#include <string_view>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#ifdef _MSC_VER
#pragma comment(lib, "shell32.lib")
#pragma comment(lib, "ole32.lib")
#endif
#endif

namespace orvo_platform {
namespace {

constexpr std::string_view kAppFolder = "orvochain";

#ifdef _WIN32
// Gives nullopt when the shell call fails or returns an empty path.
std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  std::optional<std::filesystem::path> out;
  if (SUCCEEDED(hr) && raw != nullptr && raw[0] != L'\0') out = std::filesystem::path(raw);
  CoTaskMemFree(raw);  // required even when the call fails
  return out;
}
#else
// XDG base-directory rule: a relative XDG_DATA_HOME is invalid and ignored.
std::optional<std::filesystem::path> xdg_data_home() {
  // Example: XDG_DATA_HOME="data" fails the leading-slash test, so with HOME=/home/a the result is
  // /home/a/.local/share.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home) / ".local" / "share";
  }
  return std::nullopt;
}
#endif

}  // namespace

std::optional<std::filesystem::path> roaming_data_dir() {
#ifdef _WIN32
  return known_folder(FOLDERID_RoamingAppData);
#else
  return xdg_data_home();
#endif
}

std::optional<std::filesystem::path> local_data_dir() {
#ifdef _WIN32
  return known_folder(FOLDERID_LocalAppData);
#else
  // Outside Windows there is no roaming/local split, so both give the same folder.
  return xdg_data_home();
#endif
}

std::filesystem::path orvochain_data_dir() {
  // Example: with no base folder found, the result is "./orvochain", relative to the working
  // directory.
  return roaming_data_dir().value_or(std::filesystem::path(".")) / kAppFolder;
}

std::filesystem::path orvochain_local_data_dir() {
  return local_data_dir().value_or(std::filesystem::path(".")) / kAppFolder;
}

}  // namespace orvo_platform
