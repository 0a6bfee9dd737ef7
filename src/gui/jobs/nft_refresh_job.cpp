#include "gui/jobs/nft_refresh_job.hpp"

#include <atomic>
#include <memory>
#include <stop_token>
#include <utility>

#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

constexpr std::string_view kTarget = "orvochain_fullnode_wallet::gui";

struct NftRefreshInputs {
  std::string owner;
  SharedNftManager nft_manager;
  SharedList<NFTCollectionInfo> collections;
  SharedList<NFTDisplayInfo> user_nfts;
};

// The NFT client's lock is held for each call into it, not across the run, so
// a mint or a transfer waits for one request at most.
void refresh_nft_data(const NftRefreshInputs& in, std::stop_token stop) {
  if (stop.stop_requested()) return;
  auto collections = in.nft_manager->lock()->get_all_collections();
  if (!collections) {
    orvo_log::eprint_line("❌ Failed to load collections: " + collections.error().message());
  } else {
    orvo_log::println("✅ Loaded {} collections", collections->size());
    auto list = in.collections->lock();
    *list = std::move(*collections);
    orvo_log::println("✅ Collections list refreshed in GUI");
  }

  if (stop.stop_requested()) return;
  auto nfts = load_owner_nfts(in.nft_manager, in.owner);
  if (!nfts) {
    orvo_log::eprint_line("❌ Failed to load user NFTs: " + nfts.error().message());
    return;
  }
  orvo_log::println("✅ Loaded {} NFTs for user", nfts->size());
  auto list = in.user_nfts->lock();
  *list = std::move(*nfts);
  orvo_log::println("✅ User NFTs refreshed in GUI");
}

}  // namespace

NftResult<std::vector<NFTDisplayInfo>> load_owner_nfts(const SharedNftManager& nft_manager,
                                                       const std::string& owner) {
  auto nfts = nft_manager->lock()->get_nfts_by_owner(owner);
  if (!nfts) return nfts;
  auto manager = nft_manager->lock();  // local file reads only
  for (auto& nft : *nfts) {
    if (!nft.token.metadata) nft.token.metadata = manager->local_metadata(nft.token.token_uri);
  }
  return nfts;
}

void start_nft_data_refresh(FullNodeWalletGUI& gui, std::string owner) {
  const auto gate = gui.nft_refresh_gate;
  // Marked before looking, so a run that ends meanwhile still sees the mark.
  gate->again = true;
  if (gate->running.exchange(true)) {
    orvo_log::debug(kTarget, "NFT data refresh already running; another follows it");
    return;
  }
  gate->again = false;
  NftRefreshInputs inputs{std::move(owner), gui.nft_manager, gui.nft_collections, gui.user_nfts};
  const bool started = gui.start_job(
      "NFT data refresh", [inputs = std::move(inputs), gate, request = gui.refresh_request()](std::stop_token stop) {
        // Runs however the job ends, so the gate never stays shut.
        struct Release {
          const std::shared_ptr<NftRefreshGate>& gate;
          const std::shared_ptr<std::atomic<bool>>& request;
          ~Release() {
            gate->running = false;
            if (gate->again.exchange(false)) request->store(true);
          }
        } release{gate, request};
        refresh_nft_data(inputs, stop);
      });
  if (!started) gate->running = false;
}

}  // namespace orvochain_fullnode_wallet::gui
