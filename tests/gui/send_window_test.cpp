// The Send Transaction window's checks and the send job, over a real wallet
// store and node: the transfer reaches the pool, the banner and Recent
// Activity; a transfer above the balance, a second one while the first waits,
// and one the pool refuses are shown as failures; one the pool drops shows as
// dropped. The job's lines keep the order of a send's steps.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/amount_text.hpp"
#include "gui/jobs/send_job.hpp"
#include "node/mempool.hpp"
#include "stdout_capture.hpp"
#include "window_fixture.hpp"

namespace gui_test {
namespace {

class SendWindowTest : public WindowTest {
 protected:
  explicit SendWindowTest(gui::JobRunner::Mode mode = gui::JobRunner::Mode::immediate) : WindowTest(mode) {}
  void SetUp() override {
    WindowTest::SetUp();
    auto wallets = env_.wallets()->lock();
    alice_ = wallets->create_wallet("alice").value().address.text();
    bob_ = wallets->create_wallet("bob").value().address.text();
  }

  void open_for(const std::string& sender) {
    gui_->send_from_address = sender;
    gui_->show_send_dialog = true;
    frame();
  }
  // Fills the form and clicks Send; returns what was printed.
  std::string send(const std::string& to, const std::string& amount) {
    StdoutCapture out;
    ui_.type("send_to_address", to);
    ui_.type("send_amount", amount);
    ui_.click("Send");
    frame();
    return out.take();
  }
  std::size_t pooled() const { return std::get<0>(env_.node()->lock()->get_mempool_stats()); }

  std::string alice_, bob_;
};

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

// The id on the summary's "   Hash: " line, empty when there is none.
std::string id_in(const std::vector<std::string>& lines) {
  constexpr std::string_view kHash = "   Hash: ";
  for (const auto& line : lines) {
    if (line.starts_with(kHash)) return line.substr(kHash.size());
  }
  return {};
}

// The lines of one send, step by step, as the job prints them.
struct SendLines {
  std::string from, to;
  orvochain_core::u128 amount = 0;
  std::uint64_t nonce = 0;

  std::vector<std::string> looked() const {
    return {"🔧 Creating transaction...", fmt::format("🔢 Current nonce for {}: {}", from, nonce)};
  }
  // The summary of the signed transfer and the sending line.
  std::vector<std::string> created(const std::string& id) const {
    const std::string decimal = orvochain_core::to_decimal(amount);
    return {"✅ Transaction created successfully:",
            "   Hash: " + id,
            "   From: " + from,
            "   To: Some(Address(\"" + to + "\"))",
            "   Amount: " + decimal,
            fmt::format("   Nonce: {}", nonce),
            "🔧 Sending transaction to blockchain..."};
  }
  // The node's lines while it hands the transfer to its pool (no P2P identity here).
  std::vector<std::string> handed(const std::string& id, bool admitted) const {
    return {"🔧 BlockchainNode::send_transaction called",
            "🔍 Transaction hash: " + id,
            "🔍 Transaction from: " + from,
            "🔍 Transaction to: Some(Address(\"" + to + "\"))",
            "🔍 Transaction amount: " + orvochain_core::to_decimal(amount),
            "🔧 Adding transaction to mempool...",
            (admitted ? "✅ Transaction successfully added to mempool: "
                      : "⚠️ Transaction not added to mempool (duplicate or invalid): ") +
                id,
            "ℹ️ No P2P network available for broadcasting",
            "✅ Transaction processing completed: " + id};
  }
};

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::string insufficient(const std::string& from, orvochain_core::u128 holds, orvochain_core::u128 needs) {
  return "❌ Insufficient balance: " + from + " holds " + orvochain_core::format_orvo_amount(holds) +
         " ORVO, the transfer needs " + orvochain_core::format_orvo_amount(needs) + " ORVO";
}

TEST_F(SendWindowTest, RefusesBadInputsInOrderAndKeepsTheForm) {
  const std::string bob_upper = "0x" + std::string(40, 'A');
  struct Case {
    const char* name;
    std::string to;
    std::string amount;
    std::string line;
  };
  const std::string limit = "❌ Amount exceeds maximum limit (1 billion ORVO)";
  const Case cases[] = {
      {"no recipient", "", "1", "❌ Send transaction: missing to address or amount"},
      {"no amount", bob_, "", "❌ Send transaction: missing to address or amount"},
      {"letters", bob_, "abc", "❌ Invalid amount format: abc"},
      {"exponent", bob_, "1e5", "❌ Invalid amount format: 1e5"},
      {"minus sign", bob_, "-1", "❌ Invalid amount format: -1"},
      {"infinity", bob_, "inf", "❌ Invalid amount format: inf"},
      {"not a number", bob_, "nan", "❌ Invalid amount format: nan"},
      {"leading blank", bob_, " 1", "❌ Invalid amount format:  1"},
      {"trailing blank", bob_, "1\t", "❌ Invalid amount format: 1\t"},
      {"nineteen decimals", bob_, "0.0000000000000000001", "❌ Invalid amount format: 0.0000000000000000001"},
      {"zero", bob_, "0", limit},
      {"zero with decimals", bob_, "0.000", limit},
      {"half over a billion", bob_, "1000000000.5", limit},
      {"past the 128-bit range", bob_, "340282366920938463464", limit},
      {"39 hex digits", "0x" + std::string(39, 'a'), "1", "❌ Invalid to address: 0x" + std::string(39, 'a')},
      {"amount is checked before the address", "nonsense", "abc", "❌ Invalid amount format: abc"},
  };
  open_for(alice_);
  // Cancel, then Send, side by side.
  std::vector<std::string> buttons;
  int row = -2;
  for (const auto& item : ui_.items()) {
    if (item.window != "send" || item.kind != gui::ItemKind::button) continue;
    buttons.push_back(item.text);
    EXPECT_TRUE(row == -2 || row == item.row);
    row = item.row;
  }
  EXPECT_EQ(buttons, (std::vector<std::string>{"Cancel", "Send"}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = send(c.to, c.amount);
    EXPECT_TRUE(has_line(text, c.line)) << text;
    ASSERT_NE(ui_.first(c.line), nullptr) << "the window does not say why";
    EXPECT_EQ(ui_.first(c.line)->window, "send");
    EXPECT_EQ(ui_.first(c.line)->text_options.colour, gui::colours::kRed);
    EXPECT_EQ(text.find("🔧 Sending"), std::string::npos);
    EXPECT_TRUE(gui_->show_send_dialog);
    EXPECT_EQ(gui_->send_to_address, c.to);
    EXPECT_EQ(gui_->send_amount, c.amount);
  }
  EXPECT_EQ(pooled(), 0u);

  // A billion whole is the largest amount; an upper-case recipient is read in
  // lower case. The window empties and closes once the job starts.
  const std::string text = send(bob_upper, "1000000000");
  EXPECT_TRUE(has_line(text, "🔧 Sending 1000000000 ORVO (1000000000000000000000000000 wei) from " + alice_ + " to 0x" +
                                 std::string(40, 'a')))
      << text;
  EXPECT_FALSE(gui_->show_send_dialog);
  EXPECT_FALSE(gui_->send_from_address.has_value());
  EXPECT_TRUE(gui_->send_to_address.empty());
  EXPECT_TRUE(gui_->send_amount.empty());
  EXPECT_TRUE(gui_->send_refusal.empty());

  // Cancel closes the window and leaves the form.
  open_for(alice_);
  ui_.type("send_amount", "2");
  ui_.click("Cancel");
  frame();
  EXPECT_FALSE(gui_->show_send_dialog);
  EXPECT_EQ(gui_->send_amount, "2");
}

TEST_F(SendWindowTest, SentTransferReachesThePoolTheBannerAndRecentActivity) {
  env_.mine(1, alice_);  // 50 ORVO to send from
  open_for(alice_);
  const std::string text = send(bob_, "1.5");
  EXPECT_TRUE(has_line(text, "🔧 Sending 1.5 ORVO (1500000000000000000 wei) from " + alice_ + " to " + bob_));
  EXPECT_TRUE(has_line(text, "🔢 Current nonce for " + alice_ + ": 0"));
  EXPECT_TRUE(has_line(text, "   To: Some(Address(\"" + bob_ + "\"))"));
  EXPECT_TRUE(has_line(text, "   Amount: 1500000000000000000"));
  EXPECT_TRUE(has_line(text, "✅ Transaction sent to blockchain successfully!"));

  const auto pool = env_.node()->lock()->mempool()->first_entries(10);
  ASSERT_EQ(pool.size(), 1u);
  const auto& tx = pool[0].transaction;
  EXPECT_EQ(tx.from, alice_);
  EXPECT_EQ(tx.to, bob_);
  EXPECT_EQ(tx.amount, static_cast<orvochain_core::u128>(1'500'000'000'000'000'000ULL));
  EXPECT_TRUE(has_line(text, "🔗 Transaction hash: " + tx.id));

  frame();
  EXPECT_TRUE(ui_.shows("✅ Transaction sent"));
  EXPECT_EQ(gui_->banner_tx_hash, tx.id);
  ASSERT_EQ(gui_->recent_transactions.size(), 1u);
  EXPECT_EQ(gui_->recent_transactions[0].hash, tx.id);

  // Once a block holds it, the next refresh follows it to its confirmation.
  {
    auto node = env_.node()->lock();
    auto chain = node->chain()->lock();
    ASSERT_TRUE(chain->add_block(orvo_test::make_next_block(*chain, {tx}, alice_)));
  }
  ui_.press_f5();
  frame();
  ASSERT_EQ(gui_->recent_transactions.size(), 1u);
  EXPECT_EQ(gui_->recent_transactions[0].status, "Confirmed");
  EXPECT_GE(gui_->recent_transactions[0].confirmations, 1u);
}

TEST_F(SendWindowTest, TransferThePoolRefusesIsShownAsAFailure) {
  env_.mine(1, bob_);
  // A transfer to its own sender: the pool refuses it.
  open_for(bob_);
  const std::string text = send(bob_, "2");
  frame();
  EXPECT_EQ(pooled(), 0u);
  EXPECT_NE(text.find("❌ Failed to send transaction to blockchain: Transaction not added to mempool"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("✅ Transaction sent to blockchain successfully!"), std::string::npos);
  EXPECT_FALSE(ui_.shows("✅ Transaction sent"));
  ASSERT_TRUE(gui_->banner_tx_hash.has_value());
  EXPECT_TRUE(gui_->banner_tx_hash->starts_with("❌ Failed to send transaction to blockchain: "));
  EXPECT_EQ(gui_->banner_outcome, gui::Outcome::failure);
  EXPECT_TRUE(gui_->recent_transactions.empty());

  // A sender the store does not hold: nothing is sent, the window says why.
  const std::string stranger = "0x" + std::string(40, 'c');
  env_.mine(1, stranger);  // a balance to send from, so the wallet store is what refuses
  open_for(stranger);
  const std::string failed = send(bob_, "1");
  frame();
  EXPECT_TRUE(has_line(failed, "❌ Failed to create transaction: Wallet not found for address: " + stranger));
  EXPECT_EQ(pooled(), 0u);
  EXPECT_TRUE(ui_.shows("❌ Failed to create transaction: Wallet not found for address: " + stranger));
}

// A wallet saved under another master password: its key does not open, and
// the failure says so as the Export window does, not only with the store's
// message.
TEST_F(SendWindowTest, KeyTheMasterPasswordDoesNotOpenIsNamedAsTheCause) {
  std::string carol;
  {
    orvo_test::ScopedEnv password("ORVOCHAIN_MASTER_PASSWORD", std::string("another-master-password"));
    auto other = app::wallet_manager::WalletManager::open(env_.dir() / "orvochain");
    ASSERT_TRUE(other.has_value()) << other.error().message;
    carol = other->create_wallet("carol").value().address.text();
  }
  ASSERT_TRUE(env_.wallets()->lock()->load_wallets());
  env_.mine(1, carol);  // a balance to send from, so the key is what fails
  open_for(carol);
  const std::string text = send(bob_, "1");
  frame();
  const std::string failure = "❌ Failed to create transaction: AES-GCM decryption failed: authentication failed";
  const std::string cause = "💡 The master password does not open this wallet's key.";
  EXPECT_TRUE(has_lines_in_order(text, {failure, cause})) << text;
  EXPECT_EQ(pooled(), 0u);
  ASSERT_TRUE(gui_->banner_tx_hash.has_value());
  EXPECT_EQ(*gui_->banner_tx_hash, failure + "\n" + cause);
  EXPECT_EQ(gui_->banner_outcome, gui::Outcome::failure);
  EXPECT_TRUE(ui_.shows(failure + "\n" + cause));
}

// The send job refuses what the pool would take and a block would then drop:
// an amount above the sender's balance in the chain state. The balance itself
// goes through.
TEST_F(SendWindowTest, SendAboveTheBalanceFailsInTheWindowAndPoolsNothing) {
  env_.mine(1, alice_);
  const orvochain_core::u128 balance = env_.node()->lock()->get_balance(alice_);
  ASSERT_GT(balance, 0u);
  const std::string held = orvochain_core::format_orvo_amount(balance);
  struct Case {
    const char* name;
    std::string from;
    std::string amount;
    std::string line;
  };
  const Case cases[] = {
      {"one unit above", alice_, orvochain_core::format_orvo_amount(balance + 1),
       "❌ Insufficient balance: " + alice_ + " holds " + held + " ORVO, the transfer needs " +
           orvochain_core::format_orvo_amount(balance + 1) + " ORVO"},
      {"an account the chain does not hold", bob_, "1",
       "❌ Insufficient balance: " + bob_ + " holds 0 ORVO, the transfer needs 1 ORVO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_for(c.from);
    const std::string text = send(alice_ == c.from ? bob_ : alice_, c.amount);
    frame();
    EXPECT_TRUE(has_line(text, c.line)) << text;
    EXPECT_EQ(text.find("✅ Transaction created successfully:"), std::string::npos) << "the key was unlocked";
    EXPECT_EQ(pooled(), 0u);
    EXPECT_EQ(gui_->banner_tx_hash, c.line);
    EXPECT_EQ(gui_->banner_outcome, gui::Outcome::failure);
    EXPECT_TRUE(ui_.shows(c.line));
    EXPECT_FALSE(ui_.shows("✅ Transaction sent"));
    EXPECT_TRUE(gui_->recent_transactions.empty());
  }

  open_for(alice_);
  const std::string text = send(bob_, held);
  EXPECT_TRUE(has_line(text, "✅ Transaction sent to blockchain successfully!")) << text;
  EXPECT_EQ(pooled(), 1u);
}

// The nonce comes from the chain unchanged, so a wallet has one transfer
// waiting at a time: a second before a block takes the first is refused with
// the reason, and the first stays as it was. Once a block has taken the
// first, the wallet sends again.
TEST_F(SendWindowTest, SecondSendWhileOneWaitsIsRefused) {
  env_.mine(1, alice_);
  open_for(alice_);
  (void)send(bob_, "1");
  ASSERT_EQ(pooled(), 1u);
  const auto first = env_.node()->lock()->mempool()->first_entries(1).at(0).transaction;

  const std::string waiting =
      "❌ A transfer from this wallet is already waiting for a block: send again once a block has taken it";
  open_for(alice_);
  const std::string text = send(bob_, "2");
  frame();
  EXPECT_TRUE(has_line(text, waiting)) << text;
  EXPECT_EQ(text.find("✅ Transaction created successfully:"), std::string::npos) << "the key was unlocked";
  EXPECT_EQ(gui_->banner_tx_hash, waiting);
  EXPECT_EQ(gui_->banner_outcome, gui::Outcome::failure);
  EXPECT_TRUE(ui_.shows(waiting));
  ASSERT_EQ(pooled(), 1u);
  EXPECT_EQ(env_.node()->lock()->mempool()->first_entries(1).at(0).transaction.id, first.id);
  ASSERT_EQ(gui_->recent_transactions.size(), 1u);
  EXPECT_EQ(gui_->recent_transactions[0].hash, first.id);

  // Another wallet is not held up by it.
  env_.mine(1, bob_);
  open_for(bob_);
  EXPECT_TRUE(has_line(send(alice_, "1"), "✅ Transaction sent to blockchain successfully!"));
  EXPECT_EQ(pooled(), 2u);

  // A block takes alice's first transfer (and leaves the pool as the miner
  // does): her next send reads the next nonce and goes through.
  {
    auto node = env_.node()->lock();
    auto chain = node->chain()->lock();
    ASSERT_TRUE(chain->add_block(orvo_test::make_next_block(*chain, {first}, bob_)));
    node->mempool()->remove_transaction(first.id);
  }
  open_for(alice_);
  const std::string again = send(bob_, "2");
  EXPECT_TRUE(has_line(again, "🔢 Current nonce for " + alice_ + ": 1")) << again;
  EXPECT_TRUE(has_line(again, "✅ Transaction sent to blockchain successfully!")) << again;
}

// A followed transfer that leaves the pool without entering a block (the miner
// evicts what a block cannot execute) shows as dropped, not pending for good.
TEST_F(SendWindowTest, TransferEvictedFromThePoolShowsAsDropped) {
  env_.mine(1, alice_);
  open_for(alice_);
  (void)send(bob_, "1");
  frame();
  ASSERT_EQ(gui_->recent_transactions.size(), 1u);
  const std::string id = gui_->recent_transactions[0].hash;
  const std::string shown = id.substr(0, 6) + "…" + id.substr(id.size() - 4);

  // Still in the pool: pending.
  ui_.press_f5();
  frame();
  EXPECT_TRUE(ui_.shows("⏳ " + shown + " (0 / 0)"));
  EXPECT_FALSE(gui_->recent_transactions[0].dropped);

  env_.node()->lock()->mempool()->remove_transaction(id);
  ui_.press_f5();
  frame();
  ASSERT_EQ(gui_->recent_transactions.size(), 1u);
  EXPECT_TRUE(gui_->recent_transactions[0].dropped);
  EXPECT_TRUE(ui_.shows("❌ " + shown + " (dropped)"));
  EXPECT_FALSE(ui_.shows("⏳ " + shown + " (0 / 0)"));
}

// Every line the job prints, in order: the lines of a send's steps (creating,
// nonce, summary, sending, the node's lines, the outcome); a refusal ends the
// list where its step stands, and no line of a check of the job's own (the
// balance look) falls in between. The cases run in order: the second finds the
// first's transfer waiting.
TEST_F(SendWindowTest, JobPrintsItsLinesInTheOrderOfItsSteps) {
  env_.mine(1, alice_);
  const std::string carol = env_.wallets()->lock()->create_wallet("carol").value().address.text();
  env_.mine(1, carol);
  const orvochain_core::u128 amount = 1'500'000'000'000'000'000ULL;
  const std::string waiting =
      "❌ A transfer from this wallet is already waiting for a block: send again once a block has taken it";
  struct Case {
    const char* name;
    SendLines send;
    std::function<std::vector<std::string>(const SendLines&, const std::string& id)> lines;
    std::size_t pooled_after;
  };
  const Case cases[] = {
      {"sent", {alice_, bob_, amount, 0},
       [](const SendLines& s, const std::string& id) {
         return joined({s.looked(), s.created(id), s.handed(id, true),
                        {"✅ Transaction sent to blockchain successfully!", "🔗 Transaction hash: " + id}});
       },
       1},
      {"refused: a transfer from the wallet waits", {alice_, bob_, amount, 0},
       [&](const SendLines& s, const std::string&) { return joined({s.looked(), {waiting}}); }, 1},
      {"refused: above the balance", {bob_, alice_, amount, 0},
       [](const SendLines& s, const std::string&) {
         return joined({s.looked(), {insufficient(s.from, 0, s.amount)}});
       },
       1},
      {"refused by the pool", {carol, carol, amount, 0},
       [](const SendLines& s, const std::string& id) {
         return joined({s.looked(), s.created(id), s.handed(id, false),
                        {"❌ Failed to send transaction to blockchain: Transaction not added to mempool "
                         "(duplicate or invalid): " +
                         id}});
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StdoutCapture out;
    ASSERT_TRUE(gui::start_send_transaction(
        *gui_, gui::SendRequest{orvochain_crypto::Address::from(c.send.from), orvochain_crypto::Address::from(c.send.to),
                                c.send.amount}));
    const std::vector<std::string> lines = lines_of(out.take());
    EXPECT_EQ(lines, c.lines(c.send, id_in(lines)));
    EXPECT_EQ(pooled(), c.pooled_after);
  }
  EXPECT_EQ(env_.node()->lock()->mempool()->first_entries(1).at(0).transaction.from, alice_);
}

// Jobs on their own threads, as in the program.
class ThreadedSendTest : public SendWindowTest {
 protected:
  ThreadedSendTest() : SendWindowTest(gui::JobRunner::Mode::threads) {}
  // Until no job of the window runs.
  void wait_for_jobs() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (runner_.running() > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(runner_.running(), 0u);
  }
};

std::size_t count_lines(std::string_view output, std::string_view line) {
  std::size_t n = 0;
  std::size_t at = 0;
  while ((at = output.find(line, at)) != std::string_view::npos) {
    const bool starts = at == 0 || output[at - 1] == '\n';
    const bool ends = at + line.size() == output.size() || output[at + line.size()] == '\n';
    if (starts && ends) ++n;
    at += line.size();
  }
  return n;
}

// Two sends from one wallet, both past the first look at the pool while the
// wallet store is busy: the look taken with the send itself refuses the later
// one with the reason, rather than the pool's bare refusal.
TEST_F(ThreadedSendTest, TwoSendsInFlightFromOneWalletPoolOneAndRefuseTheOther) {
  env_.mine(1, alice_);
  const auto from = orvochain_crypto::Address::from(alice_);
  const auto to = orvochain_crypto::Address::from(bob_);
  const std::string nonce_line = "🔢 Current nonce for " + alice_ + ": 0";
  const std::string sent_line = "✅ Transaction sent to blockchain successfully!";
  const std::string waiting =
      "❌ A transfer from this wallet is already waiting for a block: send again once a block has taken it";
  StdoutCapture out;
  {
    auto busy = env_.wallets()->lock();
    ASSERT_TRUE(gui::start_send_transaction(*gui_, gui::SendRequest{from, to, 1}));
    ASSERT_TRUE(gui::start_send_transaction(*gui_, gui::SendRequest{from, to, 2}));
    // Both have read the nonce and looked at the pool; now they wait for the store.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (count_lines(out.peek(), nonce_line) < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(count_lines(out.peek(), nonce_line), 2u) << out.peek();
  }
  const auto ended = [&] {
    const std::string text = out.peek();
    return count_lines(text, sent_line) + count_lines(text, waiting) >= 2 ||
           text.find("❌ Failed to") != std::string::npos;
  };
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!ended() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  const std::string text = out.take();
  EXPECT_EQ(count_lines(text, sent_line), 1u) << text;
  EXPECT_EQ(count_lines(text, waiting), 1u) << text;
  EXPECT_EQ(pooled(), 1u);
}

// The balance that decides is the one read in the hold that hands the
// transfer to the pool: a block that spends from the wallet after the job's
// first look (here while the job waits for the wallet store) makes it refuse,
// rather than pool a transfer the next block would drop.
TEST_F(ThreadedSendTest, BalanceThatFallsBeforeTheSendIsRefusedInTheSendingHold) {
  env_.mine(1, alice_);
  const orvochain_core::u128 before = env_.node()->lock()->get_balance(alice_);
  const orvochain_core::u128 spent = before - before / 4;
  const orvochain_core::u128 amount = before / 2;  // within the balance at the first look, above it at the send
  wait_for_jobs();  // the window's first refresh; the job's lines are then the only ones
  const SendLines send{alice_, bob_, amount, 0};
  StdoutCapture out;
  {
    auto busy = env_.wallets()->lock();
    auto spend = busy->create_transaction(orvochain_crypto::Address::from(alice_),
                                          orvochain_crypto::Address::from(bob_), spent, 0);
    ASSERT_TRUE(spend.has_value()) << spend.error().message;
    ASSERT_TRUE(gui::start_send_transaction(
        *gui_, gui::SendRequest{orvochain_crypto::Address::from(alice_), orvochain_crypto::Address::from(bob_), amount}));
    // Past its first look, the job waits for the store; a block spends from alice.
    const std::string nonce_line = send.looked().back();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (count_lines(out.peek(), nonce_line) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(count_lines(out.peek(), nonce_line), 1u) << out.peek();
    auto node = env_.node()->lock();
    auto chain = node->chain()->lock();
    ASSERT_TRUE(chain->add_block(orvo_test::make_next_block(*chain, {*spend}, bob_)));
  }
  wait_for_jobs();
  // Less the account lines of the block the test added.
  std::vector<std::string> lines = lines_of(out.take());
  std::erase_if(lines, [](const std::string& line) { return line.starts_with("🔍 set_account("); });
  const orvochain_core::u128 after = env_.node()->lock()->get_balance(alice_);
  ASSERT_EQ(after, before - spent);
  const std::string id = id_in(lines);
  EXPECT_EQ(lines, joined({send.looked(), send.created(id), {insufficient(alice_, after, amount)}}));
  EXPECT_EQ(pooled(), 0u);
}

}  // namespace
}  // namespace gui_test
