// A wallet's whole life in the window on a virtual display, driven with
// xdotool at the places the window's layout file gives (window_harness.hpp):
// create two wallets, mine to the first and see blocks on the Dashboard, send
// 1.5 ORVO to the second, see it in the Mempool tab and then final in Recent
// Activity, compare the balances with the node's chain_getBalance, import a key
// and export it back, generate a key pair, choose a default wallet and find it
// again after a restart. No private key may appear in any output of the run,
// nor in clear in any file it wrote. And a refusal of the Send window, seen on
// screen.
#include <gtest/gtest.h>

#if ORVO_TEST_WITH_WINDOW
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/window_harness.hpp"
#include "core/amount_text.hpp"
#include "crypto/hex.hpp"
#include "gui/x_window_close.hpp"
#include "node/rpc_client.hpp"
#include "support/chain_blocks.hpp"
#include "wallet/wallet_file.hpp"
#include "wallet/wallet_manager.hpp"

namespace orvo_app_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderVar = "ORVO_TEST_WALLET_WINDOW";
// When set, the copy also saves its pictures of the Wallets, Mining and
// Mempool tabs there (the README's come from here).
constexpr const char* kScreenshotsVar = "ORVO_TEST_SCREENSHOTS";
constexpr const char* kTitle = "OrvoChain Full Node Wallet";
constexpr const char* kMasterPassword = "wallet-window-test-password";

std::string upper(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// The text after `prefix` up to the end of its line, in the first line that
// holds it after `from`.
std::optional<std::string> value_after(const std::string& text, const std::string& prefix, std::size_t from = 0) {
  const std::size_t at = text.find(prefix, from);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + prefix.size();
  return text.substr(start, text.find('\n', start) - start);
}

// Where to click: the `occurrence`-th item showing `text` (WindowDriver::click).
struct Target {
  std::string text;
  std::string window;
  std::size_t occurrence = 0;
};

// The item showing `text` nearest below the label `anchor` (the one of a wallet
// card, say), as the layout file shows it now.
std::optional<Target> below(const WindowDriver& w, const std::string& anchor, const std::string& text) {
  const auto items = w.layout();
  const auto top = std::find_if(items.begin(), items.end(), [&](const LaidOut& i) { return i.text == anchor; });
  if (top == items.end()) return std::nullopt;
  std::optional<Target> found;
  int found_y = 0;
  std::size_t seen = 0;
  for (const auto& item : items) {
    if (item.text != text) continue;
    if (item.box.y0 >= top->box.y1 && (!found || item.box.y0 < found_y)) {
      found = Target{text, "", seen};
      found_y = item.box.y0;
    }
    ++seen;
  }
  return found;
}

// The text of the label after the label `anchor` on the same row, as drawn now.
std::optional<std::string> label_beside(const WindowDriver& w, const std::string& anchor) {
  const auto items = w.layout();
  const auto left = std::find_if(items.begin(), items.end(), [&](const LaidOut& i) { return i.text == anchor; });
  if (left == items.end()) return std::nullopt;
  for (auto it = std::next(left); it != items.end(); ++it) {
    if (it->kind == "label" && std::abs(it->box.y0 - left->box.y0) <= 4) return it->text;
  }
  return std::nullopt;
}

// Whether a label `text` stands on the row of the label `anchor`, within `limit`.
bool beside(const WindowDriver& w, const std::string& anchor, const std::string& text,
            std::chrono::milliseconds limit = 60s) {
  return eventually(
      [&] {
        const auto items = w.layout();
        const auto left = std::find_if(items.begin(), items.end(), [&](const LaidOut& i) { return i.text == anchor; });
        return left != items.end() && std::any_of(items.begin(), items.end(), [&](const LaidOut& i) {
                 return i.kind == "label" && i.text == text && std::abs(i.box.y0 - left->box.y0) <= 4;
               });
      },
      limit);
}

// Clicks the target until `done` holds. A click can go unseen (a window
// ignores the pointer in the frame it first appears), so it is repeated;
// `done` must tell a repeated click's effect from a first one's.
bool click_until(const WindowDriver& w, const std::function<std::optional<Target>()>& target,
                 const std::function<bool()>& done) {
  return eventually(
      [&] {
        const auto t = target();
        if (!t || !w.click(t->text, t->window, t->occurrence)) return false;
        return eventually(done, 3s);
      },
      120s);
}
bool click_until(const WindowDriver& w, const std::string& text, const std::string& window,
                 const std::function<bool()>& done) {
  return click_until(w, [&] { return std::optional(Target{text, window}); }, done);
}
// Selects a tab and waits for its view, known by one of its headings.
bool select_tab(const WindowDriver& w, const std::string& tab, const std::string& heading) {
  return click_until(w, tab, "", [&] { return w.find(heading, "", 0, 1s).has_value(); });
}
bool shows_now(const WindowDriver& w, const std::string& text, const std::string& window = "") {
  return w.find(text, window, 0, 0s).has_value();
}

class Program {
 public:
  Program(const fs::path& dir, const fs::path& home, const fs::path& layout, const std::string& name)
      : rpc_port_(free_port()) {
    process_ = std::make_unique<orvo_test::ChildProcess>(
        ORVO_BINARY_PATH, std::vector<std::string>{"--rpc-port", std::to_string(rpc_port_)},
        window_program_env(home, layout, kMasterPassword),
        dir, name);
  }
  orvo_test::ChildProcess& process() { return *process_; }
  std::string output() const { return process_->out() + process_->err(); }
  // Standard output up to its last complete line: a line can reach the file in
  // more than one write, and a check must not see half of it.
  std::string lines() const {
    std::string out = process_->out();
    out.resize(out.rfind('\n') + 1);  // npos + 1 == 0: nothing complete yet
    return out;
  }
  // Whether standard output holds `text` after its first `from` bytes.
  bool printed(const std::string& text, std::size_t from = 0) const {
    return lines().find(text, from) != std::string::npos;
  }
  std::size_t printed_size() const { return lines().size(); }
  bool wait_for(const std::string& text, std::chrono::seconds limit = 60s) {
    return process_->wait_for_output(text, limit);
  }
  // The text after `prefix` on its line, once printed after `from`.
  std::optional<std::string> wait_value(const std::string& prefix, std::size_t from = 0) {
    std::optional<std::string> value;
    eventually([&] {
      value = value_after(lines(), prefix, from);
      return value.has_value();
    });
    return value;
  }
  std::uint16_t rpc_port() const { return rpc_port_; }
  // The log (standard error) so far, and whether it holds `text` after its first `from` bytes.
  std::size_t log_size() const { return process_->err().size(); }
  bool logged(const std::string& text, std::size_t from) const {
    return process_->err().find(text, from) != std::string::npos;
  }

 private:
  std::uint16_t rpc_port_;
  std::unique_ptr<orvo_test::ChildProcess> process_;
};

class NodeRpc {
 public:
  explicit NodeRpc(std::uint16_t port) : url_("http://127.0.0.1:" + std::to_string(port)) {}
  std::optional<orvochain_core::u128> balance(const std::string& address) const {
    auto r = orvochain_fullnode_wallet::rpc_client::rpc_call_value(client_, url_, "chain_getBalance",
                                                                    Json::array({address}));
    if (!r || !r->is_number_unsigned()) return std::nullopt;
    return r->get<orvochain_core::u128>();
  }
  std::optional<std::uint64_t> height() const {
    auto r = orvochain_fullnode_wallet::rpc_client::rpc_call_value(client_, url_, "orvo_getBlockchainInfo",
                                                                    Json::array());
    if (!r || !(*r)["height"].is_number_unsigned()) return std::nullopt;
    return static_cast<std::uint64_t>((*r)["height"].get<orvochain_core::u128>());
  }

 private:
  std::string url_;
  orvo_platform::HttpClient client_ = test_client();
};

// F5, held until the window asks for a refresh; true once a refresh was
// delivered after it (the one it asked for, or the one in flight it folded into).
bool refresh(const WindowDriver& w, Program& program) {
  const std::size_t from = program.log_size();
  if (!w.key("F5", [&] { return program.logged("Refresh asked by F5", from); })) return false;
  return eventually([&] { return program.logged("Refresh delivered", from); });
}

// Until the window shows `text` (in `window` when given), refreshing with F5:
// the window learns of new blocks with a refresh.
bool shows_after_refreshes(const WindowDriver& w, Program& program, const std::string& text,
                           const std::string& window = "") {
  return eventually(
      [&] {
        if (w.find(text, window, 0, 2s)) return true;
        refresh(w, program);
        return false;
      },
      180s);
}

std::string create_wallet(const WindowDriver& w, Program& program, const std::string& name) {
  const std::size_t from = program.printed_size();
  EXPECT_TRUE(w.type_into("new_wallet_name", name));
  EXPECT_TRUE(click_until(w, "Create", "", [&] { return program.printed("🔘 Create button clicked!", from); }));
  EXPECT_TRUE(program.printed("🔘 Create button clicked! Wallet name: '" + name + "'", from)) << program.output();
  EXPECT_TRUE(program.wait_for("✅ Wallet '" + name + "' created successfully!")) << program.output();
  const auto address = program.wait_value("📍 Generated address: ", from);
  EXPECT_TRUE(address.has_value());
  if (!address) return {};
  EXPECT_TRUE(w.find("Address: " + *address).has_value());
  return *address;
}

// The window alone (it sits at the display's top left).
bool window_picture(const fs::path& png) { return orvo_test::Screenshot::take(png, 1200, 800).has_value(); }

std::string copied_text() { return command_output("xclip -o -selection clipboard"); }

void start_mining(const WindowDriver& w, Program& program, const std::string& address) {
  const std::size_t from = program.printed_size();
  ASSERT_TRUE(select_tab(w, "⛏️ Mining", "Mining Controls"));
  ASSERT_TRUE(click_until(w, "🚀 Start Mining", "",
                          [&] { return program.printed("✅ GUI start_mining called for address: ", from); }));
  ASSERT_TRUE(program.printed("✅ GUI start_mining called for address: " + address, from));
  ASSERT_TRUE(eventually([&] { return program.printed("⛏️ Mining started successfully on blockchain node!", from); }));
  ASSERT_TRUE(w.find("⛏️ Stop Mining").has_value());
}

void stop_mining(const WindowDriver& w, Program& program) {
  const std::size_t from = program.printed_size();
  ASSERT_TRUE(select_tab(w, "⛏️ Mining", "Mining Controls"));
  ASSERT_TRUE(click_until(w, "⛏️ Stop Mining", "", [&] { return program.printed("⛏️ Stopping mining...", from); }));
  ASSERT_TRUE(eventually([&] { return program.printed("🛑 Mining stopped successfully on blockchain node!", from); }));
}

// The card's balance once the window shows the node's: a refresh that ran
// after the last block, asked for with F5 until it matches (a block the
// mining thread finished after the stop may still come).
void expect_balance_matches_node(const WindowDriver& w, Program& program, const NodeRpc& rpc,
                                 const std::string& address) {
  std::string wanted;
  const bool matched = eventually(
      [&] {
        const auto units = rpc.balance(address);
        if (!units) return false;
        EXPECT_EQ(*units % (orvochain_core::kUnitsPerOrvo / 10'000), 0u) << "not exact at four places";
        wanted = "Balance: " + orvochain_core::format_orvo_fixed(*units, 4) + " ORVO";
        if (eventually([&] { return below(w, "Address: " + address, wanted).has_value(); }, 2s)) return true;
        refresh(w, program);
        return false;
      },
      120s);
  EXPECT_TRUE(matched) << "the window never showed " << wanted;
}

// Copies the key the key window shows and closes the window; gives what the
// clipboard then holds. `layouts` gets the layout file as the window wrote it
// while showing the key: a key written there would be gone once it closes.
std::string copy_from_key_window(const WindowDriver& w, Program& program, std::string& layouts) {
  std::string open_layout;
  EXPECT_TRUE(eventually([&] {
    open_layout = w.layout_text();
    return open_layout.find("\tCopy Private Key\n") != std::string::npos &&
           open_layout.find("\tPrivate Key:\n") != std::string::npos;
  })) << w.showing();
  layouts += open_layout;
  const std::size_t from = program.printed_size();
  EXPECT_TRUE(click_until(w, "Copy Private Key", "export",
                          [&] { return program.printed("📋 Private key copied to clipboard", from); }));
  const std::string copied = copied_text();
  EXPECT_TRUE(click_until(w, "Close", "export", [&] { return !shows_now(w, "Copy Private Key"); }));
  return copied;
}

void run_on_display(const fs::path& dir) {
  const auto home = dir / "home";
  const auto layout = dir / "layout.txt";
  const WindowDriver w(layout);
  const char* pictures = std::getenv(kScreenshotsVar);
  std::string outputs;  // of every run, and the layouts written with a key on screen, for the key check

  Program first(dir, home, layout, "first");
  ASSERT_TRUE(first.wait_for("🖥️ Window shown", 90s)) << first.output();
  const NodeRpc rpc(first.rpc_port());

  // Two wallets.
  ASSERT_TRUE(select_tab(w, "💼 Wallets", "Create New Wallet"));
  const std::string alice = create_wallet(w, first, "alice");
  const std::string bob = create_wallet(w, first, "bob");
  ASSERT_FALSE(alice.empty());
  ASSERT_FALSE(bob.empty());

  // Mining to the first; blocks reach the Dashboard.
  ASSERT_TRUE(select_tab(w, "⛏️ Mining", "Mining Controls"));
  ASSERT_TRUE(click_until(w, "mining_wallet", "", [&] { return shows_now(w, "alice"); }));
  ASSERT_TRUE(click_until(w, "alice", "", [&] { return !shows_now(w, "alice"); }));
  start_mining(w, first, alice);
  ASSERT_TRUE(eventually([&] { return rpc.height().value_or(0) >= 2; }, 120s));
  ASSERT_TRUE(beside(w, "Status:", "Active"));
  ASSERT_TRUE(beside(w, "Mining Address:", alice));
  // The staking panel's height follows with the next refresh.
  ASSERT_TRUE(eventually(
      [&] {
        if (std::stoull(label_beside(w, "Block Height:").value_or("0")) >= 2) return true;
        refresh(w, first);
        return false;
      },
      120s));
  if (pictures != nullptr) {
    EXPECT_TRUE(window_picture(fs::path(pictures) / "mining-tab.png"));
  }
  ASSERT_TRUE(select_tab(w, "🏠 Dashboard", "📈 Mining Performance"));
  ASSERT_TRUE(shows_after_refreshes(w, first, "Block 2"));
  stop_mining(w, first);

  // 1.5 ORVO to the second wallet: in the pool while nothing mines.
  ASSERT_TRUE(select_tab(w, "💼 Wallets", "Create New Wallet"));
  ASSERT_TRUE(click_until(w, [&] { return below(w, "Address: " + alice, "Send"); },
                          [&] { return shows_now(w, "From: " + alice, "send"); }));
  const std::size_t before_send = first.printed_size();
  ASSERT_TRUE(w.type_into("send_to_address", bob, "send"));
  ASSERT_TRUE(w.type_into("send_amount", "1.5", "send"));
  ASSERT_TRUE(click_until(w, "Send", "send", [&] {
    return first.printed("🔧 Sending ", before_send) || first.printed("❌ ", before_send);
  }));
  ASSERT_TRUE(first.printed("🔧 Sending 1.5 ORVO (1500000000000000000 wei) from " + alice + " to " + bob, before_send))
      << first.output();
  const auto hash = first.wait_value("🔗 Transaction hash: ", before_send);
  ASSERT_TRUE(hash.has_value()) << first.output();
  ASSERT_EQ(hash->size(), 64u);
  ASSERT_TRUE(select_tab(w, "💾 Mempool", "💾 Transaction Mempool"));
  ASSERT_TRUE(eventually(
      [&] {
        if (w.find("Hash: " + *hash, "", 0, 2s)) return true;
        w.click("🔄 Refresh Mempool");
        return false;
      },
      120s));
  ASSERT_TRUE(below(w, "Hash: " + *hash, "Amount: 1.5 ORVO").has_value());
  if (pictures != nullptr) {
    EXPECT_TRUE(window_picture(fs::path(pictures) / "mempool-tab.png"));
  }

  // Mined again: Recent Activity follows it until it is final.
  start_mining(w, first, alice);
  const std::string final_entry = "✅ " + hash->substr(0, 6) + "…" + hash->substr(60) + " (";
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& item : w.layout()) {
          if (item.kind == "label" && item.text.starts_with(final_entry)) return true;
        }
        refresh(w, first);
        return false;
      },
      180s))
      << "the transfer never showed as final in Recent Activity";
  stop_mining(w, first);

  // The balances the cards show are the node's, exactly.
  ASSERT_TRUE(select_tab(w, "💼 Wallets", "Create New Wallet"));
  expect_balance_matches_node(w, first, rpc, alice);
  expect_balance_matches_node(w, first, rpc, bob);
  EXPECT_EQ(rpc.balance(bob).value_or(0), orvochain_core::kUnitsPerOrvo * 3 / 2);

  // A key imported (typed in upper case) and exported back (in lower case).
  const auto account = orvo_test::TestAccount::generate();
  const std::string key = orvochain_crypto::to_hex(account.keys.secret_key);
  const std::size_t before_import = first.printed_size();
  ASSERT_TRUE(w.type_into("import_private_key", upper(key)));
  ASSERT_TRUE(click_until(w, "Import", "", [&] { return first.printed("🔧 import_wallet() called", before_import); }));
  ASSERT_TRUE(first.wait_for("📍 Address: " + account.address)) << first.output();
  const std::size_t before_export = first.printed_size();
  ASSERT_TRUE(click_until(w, [&] { return below(w, "Address: " + account.address, "🔑 Export Key"); },
                          [&] { return first.printed("🔑 Exporting private key for address: ", before_export); }));
  ASSERT_TRUE(w.find(account.address, "export").has_value());
  EXPECT_EQ(copy_from_key_window(w, first, outputs), key);

  // A key pair of no wallet, shown in the same window.
  const std::size_t before_generate = first.printed_size();
  ASSERT_TRUE(click_until(w, "🔑 Generate Key Pair", "",
                          [&] { return first.printed("🔑 Generating new key pair...", before_generate); }));
  ASSERT_TRUE(w.find("Copy Private Key", "export").has_value());
  const std::string generated = copy_from_key_window(w, first, outputs);
  EXPECT_EQ(generated.size(), 64u);
  EXPECT_NE(generated, key);

  // The second wallet becomes the default and stays so after a restart.
  const std::size_t before_default = first.printed_size();
  ASSERT_TRUE(click_until(w, [&] { return below(w, "Address: " + bob, "Set as Default"); }, [&] {
    return first.printed("🔧 set_default_wallet() called for address: " + bob, before_default);
  }));
  ASSERT_TRUE(first.wait_for("✅ Default wallet set to: " + bob));
  EXPECT_TRUE(beside(w, "bob", "Default"));
  const std::string layout_seen = orvo_test::read_whole_file(layout);
  ASSERT_TRUE(orvo_test::request_window_close(kTitle));
  EXPECT_EQ(first.process().wait_for_exit(30s), 0) << first.output();
  outputs += first.output();

  Program second(dir, home, layout, "second");
  ASSERT_TRUE(second.wait_for("🖥️ Window shown", 90s)) << second.output();
  ASSERT_TRUE(select_tab(w, "💼 Wallets", "Create New Wallet"));
  EXPECT_TRUE(beside(w, "bob", "Default"));
  EXPECT_FALSE(beside(w, "alice", "Default", 2s));
  const auto bob_file = orvochain_fullnode_wallet::wallet_manager::decode_wallet_file(
      orvo_test::read_whole_file(data_dir_for_home(home) / "wallets" / (bob + ".json")));
  ASSERT_TRUE(bob_file.has_value());
  EXPECT_TRUE(bob_file->is_default);
  expect_balance_matches_node(w, second, NodeRpc(second.rpc_port()), bob);
  if (pictures != nullptr) {
    EXPECT_TRUE(window_picture(fs::path(pictures) / "wallets-tab.png"));
  }
  ASSERT_TRUE(orvo_test::request_window_close(kTitle));
  EXPECT_EQ(second.process().wait_for_exit(30s), 0) << second.output();
  outputs += second.output() + layout_seen + orvo_test::read_whole_file(layout);

  // Every key the run handled: the store's (both created wallets and the
  // imported one, read back with the master password) and the generated one.
  // None is in any output, nor in clear in any file under HOME.
  auto store = orvochain_fullnode_wallet::wallet_manager::WalletManager::open(data_dir_for_home(home));
  ASSERT_TRUE(store.has_value()) << store.error().message;
  ASSERT_TRUE(store->set_master_password(kMasterPassword));
  std::vector<std::string> secrets{generated};
  for (const auto& wallet : store->get_wallets()) {
    auto stored = store->get_private_key(wallet.address.text());
    ASSERT_TRUE(stored.has_value()) << stored.error().message;
    secrets.push_back(*stored);
  }
  ASSERT_EQ(secrets.size(), 4u);
  EXPECT_NE(std::ranges::find(secrets, key), secrets.end());
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    if (entry.is_regular_file()) outputs += orvo_test::read_whole_file(entry.path());
  }
  for (const std::string& secret : secrets) {
    ASSERT_EQ(secret.size(), 64u);
    for (const std::string& spelling : {secret, upper(secret)}) {
      for (const char* prefix : {"", "0x", "0X"}) {
        EXPECT_EQ(outputs.find(std::string(prefix) + spelling), std::string::npos) << "a private key reached the output";
      }
    }
  }
}

TEST(WalletWindowProcess, WalletLifeFromCreationToRestart) { on_virtual_display(kFolderVar, run_on_display); }

// The Send window's refusal of an amount of letters, on the real window: the
// line lies on screen and inside the window, where the user clicked.
void refusal_on_display(const fs::path& dir) {
  const auto home = dir / "home";
  const auto layout = dir / "layout.txt";
  std::string alice;
  {
    orvo_test::ScopedEnv password("ORVOCHAIN_MASTER_PASSWORD", std::string(kMasterPassword));
    auto store = orvochain_fullnode_wallet::wallet_manager::WalletManager::open(data_dir_for_home(home));
    ASSERT_TRUE(store.has_value()) << store.error().message;
    auto created = store->create_wallet("alice");
    ASSERT_TRUE(created.has_value()) << created.error().message;
    alice = created->address.text();
  }
  const WindowDriver w(layout);
  Program program(dir, home, layout, "program");
  ASSERT_TRUE(program.wait_for("🖥️ Window shown", 90s)) << program.output();
  ASSERT_TRUE(select_tab(w, "💼 Wallets", "Create New Wallet"));
  ASSERT_TRUE(click_until(w, [&] { return below(w, "Address: " + alice, "Send"); },
                          [&] { return shows_now(w, "From: " + alice, "send"); }));
  ASSERT_TRUE(w.type_into("send_to_address", alice, "send"));
  ASSERT_TRUE(w.type_into("send_amount", "abc", "send"));
  const std::size_t from = program.printed_size();
  const std::string refusal = "❌ Invalid amount format: abc";
  ASSERT_TRUE(click_until(w, "Send", "send", [&] { return program.printed(refusal, from); })) << program.output();
  // Where the window and the line are once the window has settled.
  std::optional<LaidOut> window, line;
  const auto placed = [&] {
    window.reset();
    line.reset();
    for (const auto& item : w.layout()) {
      if (item.kind == "window" && item.text == "send") window = item;
      if (item.kind == "label" && item.text == refusal) line = item;
    }
    return window && line && line->box.y1 <= window->box.y1 && window->box.y1 <= 800;
  };
  EXPECT_TRUE(eventually(placed, 10s)) << w.showing();
  ASSERT_TRUE(window.has_value()) << w.showing();
  ASSERT_TRUE(line.has_value()) << w.showing();
  const auto& b = line->box;
  EXPECT_GE(b.x0, std::max(window->box.x0, 0));
  EXPECT_LE(b.x1, std::min(window->box.x1, 1200)) << "cut off at the right";
  EXPECT_GT(b.y0, window->box.y0);
  EXPECT_LE(b.y1, std::min(window->box.y1, 800)) << "cut off at the window's lower edge";
  if (const char* pictures = std::getenv(kScreenshotsVar)) {
    EXPECT_TRUE(window_picture(fs::path(pictures) / "send-refusal.png"));
  }
  ASSERT_TRUE(orvo_test::request_window_close(kTitle));
  EXPECT_EQ(program.process().wait_for_exit(30s), 0) << program.output();
}

TEST(WalletWindowProcess, SendRefusalShowsInsideTheWindowOnScreen) {
  on_virtual_display("ORVO_TEST_SEND_REFUSAL_WINDOW", refusal_on_display);
}

}  // namespace
}  // namespace orvo_app_test
#endif  // ORVO_TEST_WITH_WINDOW
