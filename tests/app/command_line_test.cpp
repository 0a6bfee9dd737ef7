// The program's command line, run as a process: help, version and errors end
// it before anything else happens.
#include <gtest/gtest.h>

#include "app/node_process.hpp"

namespace orvo_app_test {
namespace {

// status stays empty when the child has not exited normally within the wait, so a comparison with
// an expected int then fails.
struct RunResult {
  std::optional<int> status;
  std::string out;
  std::string err;
};

// Each call gets a fresh temp HOME that also holds the child's output files. The three endpoint
// variables point at a closed loopback URL, so the run reaches no outside service.
RunResult run(const std::vector<std::string>& args, orvo_test::ChildProcess::Env env = {}) {
  orvo_test::TempFolder home;
  env["HOME"] = home.path().string();
  env["ORVOCHAIN_REGISTRY_URL"] = orvo_test::closed_loopback_url();
  env["ORVOCHAIN_SEED_RPC_URL"] = orvo_test::closed_loopback_url();
  env["ORVOCHAIN_IP_ECHO_URL"] = orvo_test::closed_loopback_url("/ip");
  orvo_test::ChildProcess child(ORVO_BINARY_PATH, args, env, home.path());
  RunResult r;
  // A child still running after 30 s yields an empty status, and the ChildProcess destructor then
  // kills and reaps it.
  r.status = child.wait_for_exit(30s);
  r.out = child.out();
  r.err = child.err();
  // Nothing may have been set up: no data folder.
  EXPECT_FALSE(std::filesystem::exists(data_dir_for_home(home.path())));
  return r;
}

// Usage errors are expected to exit with status 2 and print a hint naming the flag, variable or
// "--help" to standard error. Help and version exit with 0 on standard output.
TEST(CommandLineProcess, HelpVersionAndErrorsExitBeforeAnyLogLine) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    orvo_test::ChildProcess::Env env;
    int status;
    const char* out_text;
    const char* err_text;
  };
  const Case cases[] = {
      {"help", {"--help"}, {}, 0, "Run in headless mode (no GUI)", ""},
      {"version", {"--version"}, {}, 0, "2.0.0", ""},
      {"port too large", {"--rpc-port", "65536"}, {}, 2, "", "--help"},
      {"port not a number", {"--p2p-port", "many"}, {}, 2, "", "--help"},
      {"unknown option", {"--mine"}, {}, 2, "", "--help"},
      {"HEADLESS=1", {}, {{"HEADLESS", "1"}}, 2, "", "HEADLESS"},
      {"bad RPC_PORT", {}, {{"RPC_PORT", "-5"}}, 2, "", "RPC_PORT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs in its own home, so a data folder made by one case cannot hide a failure in
    // another.
    const RunResult r = run(c.args, c.env);
    ASSERT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find(c.out_text), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err_text), std::string::npos) << r.err;
    // Log lines carry " INFO ", so its absence shows the program ended before logging began.
    EXPECT_EQ(r.err.find(" INFO "), std::string::npos) << r.err;
  }
}

TEST(CommandLineProcess, StartUpFailureEndsWithErrorLineAndStatusOne) {
  orvo_test::TempFolder home;
  // A file where the data folder should be: the node cannot be built.
  std::filesystem::create_directories(home.path() / ".local" / "share");
  { std::ofstream(data_dir_for_home(home.path())) << "not a folder"; }
  orvo_test::ChildProcess child(ORVO_BINARY_PATH, {"--headless"},
                                {{"HOME", home.path().string()},
                                 {"ORVOCHAIN_REGISTRY_URL", orvo_test::closed_loopback_url()},
                                 {"ORVOCHAIN_SEED_RPC_URL", orvo_test::closed_loopback_url()},
                                 {"ORVOCHAIN_IP_ECHO_URL", orvo_test::closed_loopback_url("/ip")}},
                                home.path());
  // Status 1, not 2, separates a start-up failure from a command-line error.
  ASSERT_EQ(child.wait_for_exit(30s), 1);
  const std::string err = child.err();
  // The headless start line must appear, so this failure comes after argument parsing and before
  // the node is built.
  EXPECT_NE(err.find("🚀 Starting OrvoChain Full Node Wallet (Headless Mode)"), std::string::npos);
  EXPECT_NE(err.find("Error: "), std::string::npos) << err;
}

// A start-up failure that names a file shows the name escaped on its one line:
// a wallet file named with a line feed, ESC and U+009B forges no line and
// steers no terminal.
TEST(CommandLineProcess, StartUpErrorLineShowsWhatItQuotesEscaped) {
  orvo_test::TempFolder home;
  const auto wallets = data_dir_for_home(home.path()) / "wallets";
  std::filesystem::create_directories(wallets);
  { std::ofstream(wallets / "w\n[2026-01-01T00:00:00Z ERROR x] forged\x1b[31m\xc2\x9b.json") << "not json"; }
  orvo_test::ChildProcess child(ORVO_BINARY_PATH, {"--headless", "--rpc-port", "0"},
                                {{"HOME", home.path().string()},
                                 {"ORVOCHAIN_REGISTRY_URL", orvo_test::closed_loopback_url()},
                                 {"ORVOCHAIN_SEED_RPC_URL", orvo_test::closed_loopback_url()},
                                 {"ORVOCHAIN_IP_ECHO_URL", orvo_test::closed_loopback_url("/ip")},
                                 {"ORVOCHAIN_MASTER_PASSWORD", "test-master-password"}},
                                home.path());
  // The wallets folder is listed at start-up, and an entry that does not parse fails the load with
  // an error naming the file, which ends start-up.
  ASSERT_EQ(child.wait_for_exit(30s), 1) << child.err();
  const std::string err = child.err();
  EXPECT_NE(err.find(R"(/w\n[2026-01-01T00:00:00Z ERROR x] forged\u001b[31m\u009b.json: )"), std::string::npos) << err;
  // None of the raw bytes of the name may reach standard error: no forged log line, no ESC and no
  // C1 control.
  EXPECT_EQ(err.find("\n[2026-01-01T00:00:00Z ERROR x]"), std::string::npos) << err;
  EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
  EXPECT_EQ(err.find("\xc2\x9b"), std::string::npos) << err;
}

}  // namespace
}  // namespace orvo_app_test
