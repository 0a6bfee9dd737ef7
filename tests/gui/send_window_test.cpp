// The Send Transaction window's checks and the send job, over a real wallet
// store and node: the transfer reaches the pool, the banner and Recent
// Activity; a transfer the pool refuses is shown as a failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node/mempool.hpp"
#include "stdout_capture.hpp"
#include "window_fixture.hpp"

namespace gui_test {
namespace {

class SendWindowTest : public WindowTest {
 protected:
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
  // Two sends before any block: the second carries the same nonce.
  open_for(alice_);
  (void)send(bob_, "1");
  open_for(alice_);
  const std::string text = send(bob_, "2");
  frame();
  EXPECT_EQ(pooled(), 1u);
  EXPECT_NE(text.find("❌ Failed to send transaction to blockchain: Transaction not added to mempool"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("✅ Transaction sent to blockchain successfully!"), std::string::npos);
  EXPECT_FALSE(ui_.shows("✅ Transaction sent"));
  ASSERT_TRUE(gui_->banner_tx_hash.has_value());
  EXPECT_TRUE(gui_->banner_tx_hash->starts_with("❌ Failed to send transaction to blockchain: "));
  EXPECT_EQ(gui_->banner_outcome, gui::Outcome::failure);
  EXPECT_EQ(gui_->recent_transactions.size(), 1u);  // only the one the pool took

  // A sender the store does not hold: nothing is sent, the window says why.
  const std::string stranger = "0x" + std::string(40, 'c');
  open_for(stranger);
  const std::string failed = send(bob_, "1");
  frame();
  EXPECT_TRUE(has_line(failed, "❌ Failed to create transaction: Wallet not found for address: " + stranger));
  EXPECT_EQ(pooled(), 1u);
  EXPECT_TRUE(ui_.shows("❌ Failed to create transaction: Wallet not found for address: " + stranger));
}

}  // namespace
}  // namespace gui_test
