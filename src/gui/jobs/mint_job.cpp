/*
 * Packs the mint form, collection, owner, token id and shared handles into MintJobInputs, and runs
 * execute_mint_nft as a runner job. The job mints through the NFT client and posts a banner notice
 * and the minted form to their slots. It then refreshes the owner's tokens from the chain and
 * replaces the window's user_nfts list with load_owner_nfts's result. A stop request between the
 * mint and the refresh skips only the refresh.
 */
#include "gui/jobs/mint_job.hpp"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "gui/jobs/nft_refresh_job.hpp"
#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

struct MintJobInputs {
  std::string collection;
  MintForm form;
  std::string owner;
  std::uint64_t token_id = 0;
  SharedNftManager nft_manager;
  ResultSlot<Notice> banner;
  ResultSlot<MintForm> minted;
  SharedList<NFTDisplayInfo> user_nfts;
  const Clock* clock = nullptr;
};

// An empty display type becomes nullopt: the row {"Color","Red",""} becomes {Color, Red, nullopt}.
std::vector<orvochain_core::NFTAttribute> to_attributes(const std::vector<MintAttribute>& rows) {
  std::vector<orvochain_core::NFTAttribute> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    out.push_back({row.trait, row.value,
                   row.display_type.empty() ? std::nullopt : std::optional<std::string>(row.display_type)});
  }
  return out;
}

// The NFT client's lock is held for each call into it, not across the run.
void execute_mint_nft(const MintJobInputs& in, std::stop_token stop) {
  if (stop.stop_requested()) return;
  const MintForm& f = in.form;
  std::optional<std::filesystem::path> image;
  // An empty image path means the mint carries no image.
  if (!f.image_path.empty()) image = std::filesystem::path(f.image_path);
  auto minted = in.nft_manager->lock()->mint_nft(in.collection, f.name, f.description, image,
                                                 to_attributes(f.attributes), in.owner, in.token_id);
  if (!minted) {
    const std::string text = "❌ Failed to mint NFT: " + minted.error().message();
    orvo_log::eprint_line(text);
    in.banner.post(Notice{Outcome::failure, text, in.clock->now()});
    return;
  }
  orvo_log::println("✅ NFT minted: token_id={}", *minted);
  in.banner.post(Notice{Outcome::notice, "NFT '" + f.name + "' minted successfully!", in.clock->now()});
  // Posted only after a successful mint, after the banner notice.
  in.minted.post(f);

  // The token already exists at this point; a stop here skips only the reload.
  if (stop.stop_requested()) return;
  orvo_log::println("🔄 Refreshing user NFTs from blockchain after minting...");
  // A failed refresh or reload is only logged. The banner already reports the mint, and the list
  // stays as it was.
  if (auto refreshed = in.nft_manager->lock()->refresh_user_nfts(in.owner); !refreshed) {
    orvo_log::eprint_line("❌ Failed to refresh user NFTs from blockchain: " + refreshed.error().message());
    return;
  }
  auto nfts = load_owner_nfts(in.nft_manager, in.owner);
  if (!nfts) {
    orvo_log::eprint_line("❌ Failed to get refreshed NFTs: " + nfts.error().message());
    return;
  }
  orvo_log::println("✅ Loaded {} NFTs for user after minting", nfts->size());
  auto list = in.user_nfts->lock();
  *list = std::move(*nfts);
  orvo_log::println("✅ User NFTs refreshed - new NFT should be visible now");
}

}  // namespace

bool start_mint_job(FullNodeWalletGUI& gui, std::string collection, MintForm form, std::string owner,
                    std::uint64_t token_id) {
  // last_sent_tx serves as the banner slot. The brace order must follow MintJobInputs' fields.
  MintJobInputs inputs{std::move(collection), std::move(form), std::move(owner), token_id, gui.nft_manager,
                       gui.last_sent_tx,      gui.nft_minted,  gui.user_nfts,    &gui.clock()};
  return gui.start_job("mint", [inputs = std::move(inputs)](std::stop_token stop) { execute_mint_nft(inputs, stop); });
}

}  // namespace orvochain_fullnode_wallet::gui
