// The Deploy Smart Contract and Storage Settings windows: the deployment's
// checks as a table, exact ORVO values reaching the node in base units, the
// node's refusals shown as failures, and the provider last clicked in force.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/amount.hpp"
#include "gui/jobs/deploy_contract_job.hpp"
#include "nft_window_fixture.hpp"
#include "support/hostile_replies.hpp"

namespace gui_test {
namespace {

using gui::Outcome;
using orvochain_core::kUnitsPerOrvo;
using orvochain_core::u128;
using ::testing::StartsWith;

// Alice's wallet is added before each test so that deploy() can pick her as deployer.
class DeployWindowTest : public NftWindowTest {
 protected:
  void SetUp() override {
    NftWindowTest::SetUp();
    alice_ = add_wallet("Alice");
  }
  // Opens the window with Alice chosen and these inputs, and clicks Deploy.
  void deploy(const std::string& value, const std::string& gas, const std::string& bytecode = "") {
    gui_->show_deploy_dialog = true;
    ui_.click("Alice");
    ui_.type("contract_bytecode", bytecode);
    ui_.type("contract_value", value);
    ui_.type("contract_gas_limit", gas);
    frame();
    // Deploy is clicked only after a frame has drawn the typed inputs and the chosen deployer. The
    // button is drawn disabled while no deployer is chosen, as the last deploy test shows.
    ui_.click("🚀 Deploy");
    frame();
    frame();  // takes what the job posted
  }
  std::optional<u128> contract_balance(const std::string& address) {
    auto node = env_.node()->lock();
    // The balance comes from the chain's account state; nullopt means no account exists at that
    // address.
    auto account = node->chain()->lock()->state().get_account(address);
    if (!account) return std::nullopt;
    return account->balance;
  }
  // Counts the contracts the node itself has deployed, so a refusal can be told apart from a
  // deployment.
  std::size_t contract_count() { return env_.node()->lock()->get_deployed_contracts().size(); }

  std::string alice_;
};

TEST_F(DeployWindowTest, RefusedInputsKeepTheWindowOpenAndSendNothing) {
  const std::string invalid = ". Please enter a valid number.";
  struct Case {
    const char* name;
    std::string value, gas, message;
  };
  // Values must be plain decimal ORVO with at most 18 places: no sign, no exponent, not empty. One
  // base unit is 0.000000000000000001 ORVO, so the most a deployment can carry is 2^64 - 1 base
  // units, which is 18.446744073709551615 ORVO. One unit more, or 19 whole ORVO, is too large
  // rather than invalid. The value is checked before the gas limit.
  const std::vector<Case> cases = {
      {"empty value", "", "3000000", "❌ Invalid ORVO value: ''" + invalid},
      {"minus sign", "-1", "3000000", "❌ Invalid ORVO value: '-1'" + invalid},
      {"plus sign", "+2", "3000000", "❌ Invalid ORVO value: '+2'" + invalid},
      {"exponent", "1e3", "3000000", "❌ Invalid ORVO value: '1e3'" + invalid},
      {"nineteen decimals", "0.0000000000000000001", "3000000",
       "❌ Invalid ORVO value: '0.0000000000000000001'" + invalid},
      {"one unit past 64 bits", "18.446744073709551616", "3000000",
       "❌ Value too large: '18.446744073709551616'. A deployment can carry at most 18.446744073709551615 ORVO."},
      {"whole ORVO past 64 bits", "19", "3000000",
       "❌ Value too large: '19'. A deployment can carry at most 18.446744073709551615 ORVO."},
      {"word gas", "1", "abc", "❌ Invalid gas limit: 'abc'" + invalid},
      {"gas past 64 bits", "1", "18446744073709551616", "❌ Invalid gas limit: '18446744073709551616'" + invalid},
      {"both wrong: the value is named", "x", "abc", "❌ Invalid ORVO value: 'x'" + invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    deploy(c.value, c.gas);
    EXPECT_TRUE(gui_->show_deploy_dialog);
    EXPECT_EQ(banner(), std::make_pair(Outcome::failure, c.message));
    // In the window too, where the user looks.
    const auto shown = std::ranges::find_if(
        ui_.items(), [&](const gui::DrawnItem& i) { return i.window == "deploy" && i.text == c.message; });
    ASSERT_NE(shown, ui_.items().end());
    EXPECT_EQ(shown->text_options.colour, gui::colours::kRed);
    // After a refusal, the typed inputs and the chosen deployer are kept.
    EXPECT_EQ(gui_->contract_value, c.value);
    EXPECT_EQ(gui_->contract_gas_limit, c.gas);
    EXPECT_EQ(gui_->contract_deployer, alice_);
  }
  EXPECT_EQ(contract_count(), 0u);
}

TEST_F(DeployWindowTest, ExactOrvoReachesTheNodeInBaseUnitsAndTheFormResets) {
  struct Case {
    std::string value, bytecode;  // a bytecode of its own, so each deployment has its own address
    u128 base_units;
  };
  // Spaces around the value and gas are trimmed. " 1.5 " is one and a half times kUnitsPerOrvo,
  // and the 18-place maximum is exactly the largest 64-bit base-unit amount.
  const std::vector<Case> cases = {
      {" 1.5 ", "", kUnitsPerOrvo + kUnitsPerOrvo / 2},
      {"0", "0x6001", 0},
      {"2", "0x6002", 2 * kUnitsPerOrvo},
      {"0.000000000000000001", "0x6003", 1},
      {"18.446744073709551615", "0x6004", std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    deploy(c.value, " 21000 ", c.bytecode);
    EXPECT_FALSE(gui_->show_deploy_dialog);
    // A success clears the value, puts the gas limit back to its default of "3000000", and clears
    // the deployer.
    EXPECT_EQ(gui_->contract_value, "");
    EXPECT_EQ(gui_->contract_gas_limit, "3000000");
    EXPECT_FALSE(gui_->contract_deployer.has_value());
    const auto [outcome, text] = banner();
    EXPECT_EQ(outcome, Outcome::notice);
    ASSERT_THAT(text, StartsWith("Deployed: 0x"));
    // substr(10) drops "Deployed: ", leaving the contract address, whose balance must equal the
    // value in base units. For "0", the account still exists with balance 0.
    EXPECT_EQ(contract_balance(text.substr(10)), c.base_units);
  }
}

TEST_F(DeployWindowTest, TheNodesRefusalAndAnUnreachableNodeAreFailures) {
  // Bytecode "zz" reaches the node, which refuses it as non-hex, and its message appears after the
  // window's own prefix.
  deploy("1", "3000000", "zz");
  EXPECT_EQ(banner(), std::make_pair(Outcome::failure, std::string("❌ Contract deployment failed: Invalid bytecode "
                                                                   "format: contains non-hex characters (zz)")));
  // With the server gone, the call itself fails and is reported with the RPC prefix; still nothing
  // is deployed.
  server_.reset();
  deploy("1", "3000000");
  EXPECT_EQ(banner().first, Outcome::failure);
  EXPECT_THAT(banner().second, StartsWith("❌ RPC call failed: "));
  EXPECT_EQ(contract_count(), 0u);
}

// The node's answer in every hostile shape: one longer than a deployment
// answer can be, or whose document would take more memory than it ever needs,
// is a failed call naming its source; a redirect is a failed call with its
// status, and the place it names hears nothing; the longest answer still counts.
TEST_F(DeployWindowTest, AnswersOfEveryShapeStayWithinWhatADeploymentAnswerCanBe) {
  orvo_test::HostileReplyServer hostile;
  orvo_test::HostileReplyServer elsewhere;
  frame();  // takes the last refresh, whose NFT part asks the node
  // From here the GUI's node port points at the hostile server, so deployments go to it and never
  // reach the node.
  port_.publish(static_cast<std::uint16_t>(hostile.port()));
  const std::string too_large = fmt::format(
      "❌ RPC call failed: the reply from the node would take more than the {} bytes of memory a deployment answer "
      "can take once read",
      gui::kMaxDeployReplyDocumentBytes);
  // hostile_shapes builds reply shapes around the deployment limit, and each shape's expected
  // outcome selects the message checked.
  for (const auto& shape : orvo_test::hostile_shapes(gui::kMaxDeployReplyBytes)) {
    SCOPED_TRACE(shape.name);
    hostile.reply(shape);
    deploy("1", "3000000");
    EXPECT_EQ(banner().first, Outcome::failure);
    switch (shape.outcome) {
      case orvo_test::HostileOutcome::too_long:
        EXPECT_EQ(banner().second,
                  fmt::format("❌ RPC call failed: the reply from the node is longer than the {} bytes a deployment "
                              "answer can be",
                              gui::kMaxDeployReplyBytes));
        break;
      case orvo_test::HostileOutcome::too_large: EXPECT_EQ(banner().second, too_large); break;
      case orvo_test::HostileOutcome::too_deep:
        // Not JSON: read as null, as any answer that is not.
        EXPECT_EQ(banner().second, "❌ Contract deployment failed: no contract address in the node's answer");
        break;
    }
  }

  const std::string address = "0x" + std::string(40, 'a');
  // A well-formed answer padded with kMaxDeployReplyBytes - 200 characters, near the limit yet
  // under it, must still be read as a successful deployment.
  hostile.reply(R"({"id":1,"jsonrpc":"2.0","result":{"contract_address":")" + address + R"(","note":")" +
                    std::string(gui::kMaxDeployReplyBytes - 200, 'n') + R"("}})",
                true);
  deploy("1", "3000000");
  EXPECT_EQ(banner(), std::make_pair(Outcome::notice, "Deployed: " + address));

  // A 307 pointing at the second server is not followed: the failure names the status, and that
  // server receives no requests.
  hostile.redirect(elsewhere.url("/"), 307);
  deploy("1", "3000000");
  EXPECT_EQ(banner(), std::make_pair(Outcome::failure, std::string("❌ Failed to deploy contract: 307")));
  EXPECT_EQ(elsewhere.requests(), 0);
  // The real node has no contract, because every call here went to the hostile server.
  EXPECT_EQ(contract_count(), 0u);
}

TEST_F(DeployWindowTest, WithoutADeployerNothingCanBeSentAndCancelResets) {
  gui_->show_deploy_dialog = true;
  ui_.type("contract_value", "1");
  ui_.type("contract_gas_limit", "5");
  frame();
  // With no deployer chosen, the chooser shows "Select wallet" and Deploy is disabled, so the
  // click sends nothing and no transaction hash reaches the banner.
  EXPECT_EQ(ui_.first("contract_deployer")->value, "Select wallet");
  EXPECT_FALSE(ui_.first("🚀 Deploy")->enabled);
  ui_.click("🚀 Deploy");
  frame();
  EXPECT_TRUE(gui_->show_deploy_dialog);
  EXPECT_FALSE(gui_->banner_tx_hash.has_value());

  // Cancel closes the window and resets the form as a success does, also clearing any form error.
  ui_.click("❌ Cancel");
  frame();
  EXPECT_FALSE(gui_->show_deploy_dialog);
  EXPECT_FALSE(gui_->deploy_form_error.has_value());
  EXPECT_EQ(gui_->contract_value, "");
  EXPECT_EQ(gui_->contract_gas_limit, "3000000");
}

class ThreadedStorageTest : public NftWindowTest {
 protected:
  // In threads mode, jobs run on their own threads, so the order in which they finish is not
  // fixed.
  ThreadedStorageTest() : NftWindowTest(gui::JobRunner::Mode::threads) {}
  void wait_for_jobs() {
    // Polls up to 6000 times at 5 ms each, about 30 s, for every job to finish, then fails if any
    // is still running.
    for (int i = 0; i < 6000 && runner_.running() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(runner_.running(), 0u);
  }
};

TEST_F(ThreadedStorageTest, TheProviderLastClickedIsInForceWhateverOrderTheSwitchesRun) {
  wait_for_jobs();
  gui_->show_storage_settings = true;
  frame();
  EXPECT_TRUE(ui_.first("🔷 Orvo Native")->selected);
  {
    // Every switch waits for the NFT client; they then take it in any order.
    auto held = gui_->nft_manager->lock();
    // Holding the manager's lock blocks every switch job until the scope ends, so all three are
    // waiting at once.
    for (const char* entry : {"🌐 IPFS", "📦 Arweave", "💾 Local Storage"}) {
      ui_.click(entry);
      frame();
    }
    frame();
    // The window marks the last click at once, while the manager, still held, keeps Orvo Native.
    EXPECT_TRUE(ui_.first("💾 Local Storage")->selected);
    EXPECT_EQ(held->storage_provider(), app::storage::StorageProvider::OrvoNative);
  }
  wait_for_jobs();
  // Once all three have run, in whatever order they took the lock, Local, the last one clicked, is
  // in force.
  EXPECT_EQ(gui_->nft_manager->lock()->storage_provider(), app::storage::StorageProvider::Local);

  ui_.click("❌ Close");
  frame();
  EXPECT_FALSE(gui_->show_storage_settings);
  gui_->show_storage_settings = true;
  frame();
  EXPECT_TRUE(ui_.first("💾 Local Storage")->selected) << "reopened, it shows the provider in force";
}

}  // namespace
}  // namespace gui_test
