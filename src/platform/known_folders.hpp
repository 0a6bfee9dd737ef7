// The per-user folders where the program keeps its data.
//
// On Windows these are the shell's roaming and local application-data folders.
// Elsewhere both follow the XDG base-directory rule: $XDG_DATA_HOME when it is an
// absolute path, else $HOME/.local/share. Tests and multi-node runs point each node
// at its own folder by giving it its own HOME or XDG_DATA_HOME.
#pragma once

#include <filesystem>
#include <optional>

namespace orvo_platform {

// Empty when the folder cannot be determined (no profile, unset HOME).
[[nodiscard]] std::optional<std::filesystem::path> roaming_data_dir();
[[nodiscard]] std::optional<std::filesystem::path> local_data_dir();

// "orvochain" under the roaming folder, or under "." when that folder cannot be
// determined: the home of the chain store, the peer cache and the wallets.
[[nodiscard]] std::filesystem::path orvochain_data_dir();
// "orvochain" under the local folder (or "."): the home of NFT storage.
[[nodiscard]] std::filesystem::path orvochain_local_data_dir();

}  // namespace orvo_platform
