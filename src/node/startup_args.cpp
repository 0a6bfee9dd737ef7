#include "node/startup_args.hpp"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <sstream>
#include <string_view>

#include "orvo_build_config.hpp"
#include "platform/log_text.hpp"

namespace orvochain_fullnode_wallet {
namespace {

constexpr const char* kUsageHint = "Run with --help for more information.\n";

// Decimal digits only, 0 to 65535. The parser's own integer reader would also
// take hex and octal forms, which the option does not allow.
std::optional<std::uint16_t> parse_port(const std::string& text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string port_check(const std::string& text) {
  return parse_port(text) ? std::string{} : "invalid port '" + text + "': expected a decimal number from 0 to 65535";
}

// A usage error is one line, whatever it quotes of the arguments or the
// environment: that is escaped (line feeds and terminal controls included) as
// outside text in a line, so the error forges no line and steers no terminal.
std::string error_line(std::string_view message) {
  return orvo_platform::log_text_unquoted(message, message.size()) + "\n" + kUsageHint;
}

ArgsExit usage_error(const std::string& message) { return ArgsExit{2, {}, "error: " + error_line(message)}; }

}  // namespace

std::optional<std::string> process_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::variant<Args, ArgsExit> parse_args(int argc, const char* const* argv, const EnvLookup& env) {
  CLI::App app{"OrvoChain: A Hybrid Consensus Blockchain Protocol", "orvochain"};
  app.set_version_flag("-V,--version", std::string("orvochain ") + ORVO_VERSION, "Print version");
  app.set_help_flag("-h,--help", "Print help");
  // The parser's own failure text, the error's line and the hint, with that line escaped.
  app.failure_message([](const CLI::App*, const CLI::Error& e) { return error_line(e.what()); });

  bool headless_flag = false;
  std::string rpc_text;
  std::string p2p_text;
  app.add_flag("--headless", headless_flag, "Run in headless mode (no GUI) [env: HEADLESS=]");
  CLI::Option* rpc_opt = app.add_option("--rpc-port", rpc_text, "RPC port for the wallet [env: RPC_PORT=] [default: 12345]")
                             ->check(port_check)
                             ->type_name("<RPC_PORT>");
  CLI::Option* p2p_opt = app.add_option("--p2p-port", p2p_text, "P2P port for the wallet [env: P2P_PORT=] [default: 13345]")
                             ->check(port_check)
                             ->type_name("<P2P_PORT>");
  CLI::Option* headless_opt = app.get_option("--headless");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = app.exit(e, out, err);
    // Help and version end the program normally; every parse error is status 2.
    return ArgsExit{code == 0 ? 0 : 2, out.str(), err.str()};
  } catch (const std::exception& e) {
    return usage_error(e.what());
  }

  Args args;
  if (headless_opt->count() > 0) {
    args.headless = headless_flag;
  } else if (auto v = env("HEADLESS")) {
    if (*v == "true") {
      args.headless = true;
    } else if (*v == "false") {
      args.headless = false;
    } else {
      return usage_error("invalid value '" + *v + "' for '--headless' (from HEADLESS): expected 'true' or 'false'");
    }
  }

  const auto resolve_port = [&](CLI::Option* opt, const std::string& given, const char* option_name,
                                const char* env_name, std::uint16_t fallback,
                                std::uint16_t& out) -> std::optional<ArgsExit> {
    if (opt->count() > 0) {
      out = *parse_port(given);  // the check above already refused anything else
      return std::nullopt;
    }
    if (auto v = env(env_name)) {
      auto port = parse_port(*v);
      if (!port) {
        return usage_error("invalid value '" + *v + "' for '" + option_name + "' (from " + env_name +
                           "): expected a decimal number from 0 to 65535");
      }
      out = *port;
      return std::nullopt;
    }
    out = fallback;
    return std::nullopt;
  };
  if (auto e = resolve_port(rpc_opt, rpc_text, "--rpc-port", "RPC_PORT", kDefaultRpcPort, args.rpc_port)) return *e;
  if (auto e = resolve_port(p2p_opt, p2p_text, "--p2p-port", "P2P_PORT", kDefaultP2pPort, args.p2p_port)) return *e;
  return args;
}

}  // namespace orvochain_fullnode_wallet
