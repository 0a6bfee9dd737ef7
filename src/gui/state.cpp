/*
 * Builds the window state and starts its jobs. create runs the private constructor and records the
 * first refresh instant. It opens the NFT client, and only if that succeeds asks for the first
 * refresh. start_job wraps the runner and turns a failure to start into an error line and a banner
 * failure.
 */
#include "gui/state.hpp"

#include <utility>

#include "gui/refresh.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::gui {

FullNodeWalletGUI::FullNodeWalletGUI(WindowServices services, const Clock& clock, JobRunner& runner)
    : node(services.node),
      wallet_manager(services.wallet_manager),
      deployed_contracts(make_shared_list<DeployedContract>()),
      nft_collections(make_shared_list<NFTCollectionInfo>()),
      user_nfts(make_shared_list<NFTDisplayInfo>()),
      services_(std::move(services)),
      clock_(clock),
      runner_(runner) {}

FullNodeWalletGUI::~FullNodeWalletGUI() = default;

std::expected<std::unique_ptr<FullNodeWalletGUI>, WindowError> FullNodeWalletGUI::create(
    WindowServices services, nft_manager::NFTManagerConfig nft_config, const Clock& clock, JobRunner& runner) {
  orvo_log::println("🔧 FullNodeWalletGUI::new() called - GUI is being initialized");
  // Plain new is used because the constructor is private, which std::make_unique could not call.
  std::unique_ptr<FullNodeWalletGUI> gui(new FullNodeWalletGUI(std::move(services), clock, runner));
  gui->last_refresh = clock.now();

  auto manager = nft_manager::NFTManager::create(std::move(nft_config));
  // On failure the partly built state is destroyed before any refresh has started. The error keeps
  // the client's full text as its cause.
  if (!manager) return std::unexpected(WindowError{"Failed to create NFT manager", manager.error().full_text()});
  gui->nft_manager = std::make_shared<orvo_platform::Mutex<nft_manager::NFTManager>>(std::move(*manager));

  orvo_log::println("🔄 Calling refresh_data() in GUI constructor");
  gui->refresh_data();
  orvo_log::println("✅ FullNodeWalletGUI::new() completed - GUI ready");
  return gui;
}

bool FullNodeWalletGUI::start_job(std::string name, JobRunner::Job job) {
  // The name is copied before it is moved into the runner, so the failure message can still name
  // the job.
  const std::string shown = name;
  auto started = runner_.start(std::move(name), std::move(job));
  if (started) return true;
  const std::string text = "❌ Could not start " + shown + ": " + started.error();
  orvo_log::eprint_line(text);
  // The notice is stamped with the clock's current instant, so the banner times it like any posted
  // result.
  last_sent_tx.post(Notice{Outcome::failure, text, clock_.now()});
  return false;
}

}  // namespace orvochain_fullnode_wallet::gui
