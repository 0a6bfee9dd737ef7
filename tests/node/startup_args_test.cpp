/*
 * Tests parse_args through a helper that builds an argv with a program name in front and an
 * environment lookup backed by a map. Table-driven cases check that a command-line option wins
 * over its environment variable, which wins over the default. Refusals must come back as status 2
 * with empty stdout, one error line (quoted input escaped) and a hint to run with --help. Help and
 * version must go to stdout with status 0.
 */
#include "node/startup_args.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orvochain_fullnode_wallet {
namespace {


// The words are taken by value, so the c_str pointers pushed into argv stay valid until parse_args
// returns. The leading program name puts the real arguments at index 1 onward, as in a process's
// argv.
std::variant<Args, ArgsExit> run(std::vector<std::string> words, std::map<std::string, std::string> env = {}) {
  std::vector<const char*> argv{"orvochain"};
  for (const auto& w : words) argv.push_back(w.c_str());
  // The lambda copies `env`, so the lookup owns its data. A name absent from the map yields
  // nullopt, which keeps "unset" apart from "set to an empty string".
  EnvLookup lookup = [env](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  // The result holds either resolved Args or an ArgsExit whose status, out and err texts say what
  // to print and how to exit.
  return parse_args(static_cast<int>(argv.size()), argv.data(), lookup);
}

// Resolution order per setting: command-line option first, then the environment variable, then the
// default.
TEST(StartupArgs, ResolvesOptionsEnvironmentAndDefaults) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::map<std::string, std::string> env;
    Args want;
  };
  // Args fields are headless, RPC port and P2P port, so the defaults are false, 12345 and 13345.
  // Both "--opt value" and "--opt=value" are accepted. Ports 0 and 65535 are the accepted ends of
  // the range.
  const Case cases[] = {
      {"defaults", {}, {}, Args{false, 12345, 13345}},
      {"flag", {"--headless"}, {}, Args{true, 12345, 13345}},
      {"both ports", {"--rpc-port", "8000", "--p2p-port=9000"}, {}, Args{false, 8000, 9000}},
      {"port zero", {"--rpc-port", "0"}, {}, Args{false, 0, 13345}},
      {"largest port", {"--rpc-port", "65535"}, {}, Args{false, 65535, 13345}},
      {"env port", {}, {{"RPC_PORT", "7000"}}, Args{false, 7000, 13345}},
      {"option beats env", {"--rpc-port", "8000"}, {{"RPC_PORT", "7000"}}, Args{false, 8000, 13345}},
      {"env p2p", {}, {{"P2P_PORT", "4000"}}, Args{false, 12345, 4000}},
      {"env headless true", {}, {{"HEADLESS", "true"}}, Args{true, 12345, 13345}},
      {"env headless false", {}, {{"HEADLESS", "false"}}, Args{false, 12345, 13345}},
      // The flag on the command line means the variable is never read.
      {"flag beats bad env", {"--headless"}, {{"HEADLESS", "1"}}, Args{true, 12345, 13345}},
      {"option beats bad env", {"--rpc-port", "1"}, {{"RPC_PORT", "x"}}, Args{false, 1, 13345}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(c.words, c.env);
    // Asserting the alternative first keeps std::get<Args> from being reached on a refusal. The
    // streamed err text, evaluated only when the assertion fails, shows why parsing refused.
    ASSERT_TRUE(std::holds_alternative<Args>(r)) << std::get<ArgsExit>(r).err;
    EXPECT_EQ(std::get<Args>(r), c.want);
  }
}

// A usage error is one line and the hint, whatever it quotes of the arguments
// or the environment: line feeds, terminal controls, DEL, C1 and the line
// separators in it come out escaped, so it forges no line and steers no
// terminal; a plain error is written as the parser words it.
TEST(StartupArgs, RefusesBadValuesWithStatusTwo) {
  // The hint starts with a line feed, so an error is exactly its own line followed by the hint
  // line.
  const std::string hint = "\nRun with --help for more information.\n";
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::map<std::string, std::string> env;
    std::string err = {};  // the whole error text; empty: not compared
  };
  // Options are refused if past 65535, signed, hex, empty, without a value, unknown, short-form or
  // positional. Environment values get the same checks, HEADLESS accepting only "true" or "false".
  // Environment errors name both the option and the variable they came from.
  const Case cases[] = {
      {"port too large", {"--rpc-port", "65536"}, {}},
      {"port not a number", {"--p2p-port", "abc"}, {}},
      {"negative port", {"--rpc-port", "-1"}, {}},
      {"hex port", {"--rpc-port", "0x10"}, {}},
      {"empty port", {"--rpc-port="}, {}},
      {"missing value", {"--rpc-port"}, {}},
      {"unknown option", {"--verbose"}, {}},
      {"stray argument", {"extra"}, {}},
      {"short form", {"-r", "1"}, {}},
      {"env headless 1", {}, {{"HEADLESS", "1"}}},
      {"env headless yes", {}, {{"HEADLESS", "yes"}}},
      {"env port too large", {}, {{"RPC_PORT", "70000"}}},
      {"env port text", {}, {{"P2P_PORT", "port"}}},
      {"the parser's words", {"--rpc-port", "65536"}, {},
       "--rpc-port: invalid port '65536': expected a decimal number from 0 to 65535" + hint},
      {"port holding controls", {"--rpc-port", "1\x1b[2J\xc2\x9b"}, {},
       R"(--rpc-port: invalid port '1\u001b[2J\u009b': expected a decimal number from 0 to 65535)" + hint},
      {"unknown option forging a line", {"--x\x1b]0;t\x07\n[ERROR] forged"}, {},
       R"(The following argument was not expected: --x\u001b]0;t\u0007\n[ERROR] forged)" + hint},
      {"HEADLESS holding separators", {}, {{"HEADLESS", "\xe2\x80\xa8\x7f\r"}},
       R"(error: invalid value '\u2028\u007f\r' for '--headless' (from HEADLESS): expected 'true' or 'false')" + hint},
      {"RPC_PORT holding invalid UTF-8", {}, {{"RPC_PORT", "\xff\n1"}},
       "error: invalid value '\xef\xbf\xbd\\n1' for '--rpc-port' (from RPC_PORT): expected a decimal number from 0 to "
       "65535" + hint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(c.words, c.env);
    ASSERT_TRUE(std::holds_alternative<ArgsExit>(r));
    const auto& e = std::get<ArgsExit>(r);
    EXPECT_EQ(e.status, 2);
    // A usage error writes nothing to stdout; all of its text is in err.
    EXPECT_TRUE(e.out.empty());
    EXPECT_NE(e.err.find("--help"), std::string::npos) << e.err;
    // Only cases with an expected text compare the full message; the rest check status, stdout and
    // the hint.
    if (!c.err.empty()) EXPECT_EQ(e.err, c.err);
  }
}

// Help and version exits are successes, status 0, with their text in out rather than err.
TEST(StartupArgs, HelpAndVersionGoToStandardOutput) {
  auto help = run({"--help"});
  ASSERT_TRUE(std::holds_alternative<ArgsExit>(help));
  const auto& h = std::get<ArgsExit>(help);
  EXPECT_EQ(h.status, 0);
  // The help text must carry the title, each option name and each option's description.
  for (const char* text : {"OrvoChain: A Hybrid Consensus Blockchain Protocol", "--headless", "--rpc-port",
                           "--p2p-port", "Run in headless mode (no GUI)", "RPC port for the wallet",
                           "P2P port for the wallet"}) {
    EXPECT_NE(h.out.find(text), std::string::npos) << text;
  }

  auto version = run({"--version"});
  ASSERT_TRUE(std::holds_alternative<ArgsExit>(version));
  EXPECT_EQ(std::get<ArgsExit>(version).status, 0);
  // The version output is matched only as a substring.
  EXPECT_NE(std::get<ArgsExit>(version).out.find("2.0.0"), std::string::npos);
}

}  // namespace
}  // namespace orvochain_fullnode_wallet
