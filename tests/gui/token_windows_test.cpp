// The Explorer's token list with its Transfer NFT and Burn NFT windows: tokens
// moved and burned on the node through the real JSON-RPC server, the outcome
// in the Success! window (failures under a failure title), and the windows'
// guards when a request is incomplete.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nft_window_fixture.hpp"

namespace gui_test {
namespace {

using gui::Outcome;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The recipient of every transfer, 0x and 40 hex digits in lower case. A transfer typed in
// capitals must end up owned by exactly this text, and the refused cases below are built around
// its length.
constexpr const char* kRecipient = "0xabcdefabcdefabcdefabcdefabcdefabcdef0123";

// Each test starts with the Explorer tab showing two tokens. Alice's wallet owns the collection
// and minted tokens 1 and 2 into it, so token_ids(owner_) begins as {1, 2}.
class TokenWindowsTest : public NftWindowTest {
 protected:
  void SetUp() override {
    NftWindowTest::SetUp();
    owner_ = add_wallet("Alice");
    // Each call locks the shared NFT manager only for its own statement. The collection's contract
    // address is what the mints and the later direct transfer name.
    auto created = gui_->nft_manager->lock()->create_collection("Cats", "CAT", "", 10, "orvo://", owner_, 3);
    ASSERT_TRUE(created.has_value());
    collection_ = created->contract_address;
    for (std::uint64_t id : {1, 2}) {
      ASSERT_TRUE(gui_->nft_manager->lock()->mint_nft(collection_, "Cat " + std::to_string(id), "", std::nullopt, {},
                                                      owner_, id));
    }
    gui_->current_tab = gui::Tab::Explorer;
    // The list is drawn from refreshed data, so the asserts confirm both rows exist before any
    // test clicks a row's button by index.
    refresh();
    frame();
    ASSERT_TRUE(ui_.shows("#1 Cat 1"));
    ASSERT_TRUE(ui_.shows("#2 Cat 2"));
  }
  // The frames after a job posted: the Success! window and the refresh it asked for.
  void settle() {
    // This is a fixed count, not a wait on a condition. If the outcome needs more frames, the
    // checks after settle() fail instead of hanging.
    for (int i = 0; i < 3; ++i) frame();
  }
  std::string owner_, collection_;
};

TEST_F(TokenWindowsTest, TransferChecksTheRecipientThenMovesTheTokenOnTheNode) {
  // Index 0 is the first row's Transfer button, so token #1. The dialog is checked only after a
  // second frame.
  ui_.click("📤 Transfer", 0);
  frame();
  frame();
  ASSERT_TRUE(gui_->show_transfer_dialog);
  EXPECT_TRUE(ui_.shows("NFT Token ID: #1"));

  ui_.click("✅ Transfer");  // no recipient yet: nothing happens
  frame();
  EXPECT_TRUE(gui_->show_transfer_dialog);
  // hex39 gives lengths one short and one long around the 40 digits an address needs. With a
  // trailing 'g' it gives 40 digits, one of which is not hex.
  const std::string hex39(39, 'a');
  const struct {
    const char* name;
    std::string to;
  } refused[] = {
      {"a word", "hello"},
      {"a single space", " "},
      {"only the prefix", "0x"},
      {"39 hex digits", "0x" + hex39},
      {"41 hex digits", "0x" + hex39 + "aa"},
      {"a letter past f", "0x" + hex39 + "g"},
      {"two addresses", std::string(kRecipient) + " " + kRecipient},
  };
  // Each refused text keeps the dialog open, and the error quotes the text exactly as typed, the
  // lone space included.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    ui_.type("nft_transfer_to", c.to);
    ui_.click("✅ Transfer");
    frame();
    frame();
    EXPECT_TRUE(gui_->show_transfer_dialog);
    EXPECT_TRUE(ui_.shows("❌ Invalid recipient address: " + c.to));
  }
  // No refused attempt moved a token.
  EXPECT_THAT(token_ids(owner_), ElementsAre(1u, 2u));

  // Typed in capitals with blanks around: the chain gets the one form it keeps.
  std::string shouted = kRecipient;
  // Upper-casing turns the x of 0x into X as well. The next line therefore puts back a lower-case
  // prefix, so only the hex digits arrive in capitals, with blanks on both sides.
  for (auto& ch : shouted) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ui_.type("nft_transfer_to", " 0x" + shouted.substr(2) + " ");
  ui_.click("✅ Transfer");
  frame();
  // The fixture runs jobs in the frame that starts them. The token has therefore already moved on
  // the node when this frame ends, before settle() runs.
  EXPECT_FALSE(gui_->show_transfer_dialog);
  EXPECT_EQ(gui_->selected_token_id, 1u) << "the token stays selected";
  // The transfer inputs are cleared, so the next Transfer window opens empty.
  EXPECT_FALSE(gui_->nft_transfer_collection.has_value());
  EXPECT_EQ(gui_->nft_transfer_to, "");
  EXPECT_THAT(token_ids(kRecipient), ElementsAre(1u));
  EXPECT_THAT(token_ids(owner_), ElementsAre(2u));

  settle();
  EXPECT_TRUE(gui_->show_success_dialog);
  EXPECT_EQ(gui_->success_outcome, Outcome::success);
  EXPECT_EQ(gui_->success_title, "✅ Transfer Successful");
  EXPECT_EQ(gui_->success_message, std::string("NFT #1 successfully transferred to ") + kRecipient);
  EXPECT_EQ(gui_->success_details,
            (std::vector<std::pair<std::string, std::string>>{{"Token ID", "1"}, {"To", kRecipient}}));
  // The row is gone only after settle(), which brings the refresh the job asked for.
  EXPECT_FALSE(ui_.shows("#1 Cat 1")) << "the list follows the node";
  EXPECT_TRUE(ui_.shows("#2 Cat 2"));
}

TEST_F(TokenWindowsTest, BurnRemovesTheTokenAndARefusedBurnIsShownAsAFailure) {
  // Index 1 is the second row's Burn button, so token #2.
  ui_.click("🔥 Burn", 1);
  frame();
  frame();
  ASSERT_TRUE(gui_->show_burn_dialog);
  EXPECT_TRUE(ui_.shows("NFT Token ID: #2"));
  EXPECT_TRUE(ui_.shows("⚠️ Warning: This action is permanent and cannot be undone!"));
  ui_.click("🔥 Burn NFT");
  frame();
  EXPECT_FALSE(gui_->show_burn_dialog);
  EXPECT_THAT(token_ids(owner_), ElementsAre(1u));
  settle();
  EXPECT_EQ(gui_->success_title, "🔥 Burn Successful");
  EXPECT_EQ(gui_->success_message, "NFT #2 successfully burned");
  ui_.click("Close");
  frame();
  EXPECT_FALSE(gui_->show_success_dialog);

  // The token leaves its owner after the window was opened: the node refuses.
  ui_.click("🔥 Burn", 0);
  frame();
  // This moves token 1 away through the manager while the burn window is still open. The window
  // still names token 1 with Alice as its owner, but the node no longer agrees.
  ASSERT_TRUE(gui_->nft_manager->lock()->transfer_nft(collection_, owner_, kRecipient, 1).has_value());
  ui_.click("🔥 Burn NFT");
  frame();
  settle();
  EXPECT_TRUE(gui_->show_success_dialog);
  EXPECT_EQ(gui_->success_outcome, Outcome::failure);
  EXPECT_EQ(gui_->success_title, "❌ Burn Failed");
  // A failure comes back in the same success_* fields. Only success_outcome and the title tell it
  // apart.
  EXPECT_EQ(gui_->success_message, "Failed to burn NFT: NFT burn failed: Not the token owner");
  EXPECT_THAT(ui_.windows(), ::testing::Contains("success"));
  // The window is still the one named "success", but a failure does not draw the success heading.
  EXPECT_FALSE(ui_.shows("✅ Success!"));
  EXPECT_THAT(token_ids(kRecipient), ElementsAre(1u));
}

// This runs on the bare NftWindowTest, with no collection. Token 4 is only a selected id, with no
// collection or owner behind it.
TEST_F(NftWindowTest, IncompleteRequestsDoNothingAndCancelCloses) {
  struct Case {
    const char* name;
    bool token_selected;
    bool transfer;  // else burn
  };
  const std::vector<Case> cases = {
      {"transfer, no token", false, true},
      {"transfer, token without collection and owner", true, true},
      {"burn, no token", false, false},
      {"burn, token without collection and owner", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gui_->selected_token_id = c.token_selected ? std::optional<std::uint64_t>(4) : std::nullopt;
    // This is a reference into gui_. Setting it opens the chosen dialog, and reading it later sees
    // whatever the window did to it.
    bool& open = c.transfer ? gui_->show_transfer_dialog : gui_->show_burn_dialog;
    open = true;
    const std::string action = c.transfer ? "✅ Transfer" : "🔥 Burn NFT";
    // The recipient is filled in, so a refused transfer is refused for the missing token data and
    // not for an empty address.
    if (c.transfer) ui_.type("nft_transfer_to", kRecipient);
    frame();
    const auto drawn = ui_.find(action);
    // Only button items with the action's text are counted. The action button exists only with a
    // selected token, so without one the click below finds nothing.
    EXPECT_EQ(std::ranges::count(drawn, gui::ItemKind::button, &gui::DrawnItem::kind), c.token_selected ? 1 : 0);
    EXPECT_EQ(ui_.shows("NFT Token ID: #4"), c.token_selected);
    ui_.click(action);
    frame();
    frame();
    // In no case does the action close the dialog or start a job.
    EXPECT_TRUE(open);
    EXPECT_FALSE(gui_->show_success_dialog);
    if (c.token_selected) {
      ui_.click("❌ Cancel");
      frame();
      EXPECT_FALSE(open);
      // Cancel closes the dialog but keeps the token selected.
      EXPECT_EQ(gui_->selected_token_id, 4u);
    }
    // Both dialogs are closed again before the next case.
    open = false;
  }
}

}  // namespace
}  // namespace gui_test
