// The command line of the `orvochain` program: three long options with
// environment fallbacks, help and version.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace orvochain_fullnode_wallet {

inline constexpr std::uint16_t kDefaultRpcPort = 12345;
inline constexpr std::uint16_t kDefaultP2pPort = 13345;

struct Args {
  bool headless = false;
  std::uint16_t rpc_port = kDefaultRpcPort;
  std::uint16_t p2p_port = kDefaultP2pPort;  // only reported: nothing listens on it

  friend bool operator==(const Args&, const Args&) = default;
};

// The parser stopped the program: help or version (status 0, text for standard
// output) or a command-line error (status 2, message and usage hint for standard
// error).
struct ArgsExit {
  int status = 0;
  std::string out;
  std::string err;
};

// Reads an environment variable; empty when unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment.
[[nodiscard]] std::optional<std::string> process_env(const std::string& name);

// An option given on the command line wins over its environment variable
// (HEADLESS, RPC_PORT, P2P_PORT), the variable over the default. HEADLESS must
// be "true" or "false"; ports are decimal 0 to 65535. No side effects: the
// caller prints the texts and exits.
[[nodiscard]] std::variant<Args, ArgsExit> parse_args(int argc, const char* const* argv,
                                                      const EnvLookup& env = process_env);

}  // namespace orvochain_fullnode_wallet
