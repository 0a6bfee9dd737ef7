/*
 * Creates an NFT collection through the NFT client as a runner job, then publishes it. The banner
 * gets the address and transaction hash, an ORV-721 entry is appended to deployed_contracts, and
 * the form is posted to collection_created. It then reloads all collections and replaces
 * nft_collections as a whole. A stop request or a failed reload leaves that list as it was.
 */
#include "gui/jobs/nft_collection_job.hpp"

#include <fmt/format.h>

#include <stop_token>
#include <utility>

#include "platform/log.hpp"
#include "platform/log_text.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

struct CollectionJobInputs {
  CollectionForm form;
  std::string creator;
  std::uint64_t max_supply = 0;
  // Passed to create_collection as its std::uint8_t value, so the enum's numeric value is what the
  // client receives.
  storage::StorageProvider storage_type = storage::StorageProvider::OrvoNative;
  SharedNftManager nft_manager;
  ResultSlot<Notice> banner;
  ResultSlot<CollectionForm> created;
  SharedList<DeployedContract> deployed;
  SharedList<NFTCollectionInfo> collections;
  const Clock* clock = nullptr;
};

// The NFT client's lock is held for each call into it, not across the run.
void create_nft_collection(const CollectionJobInputs& in, std::stop_token stop) {
  if (stop.stop_requested()) return;
  const CollectionForm& f = in.form;
  auto created = in.nft_manager->lock()->create_collection(f.name, f.symbol, f.description, in.max_supply,
                                                           f.base_uri, in.creator,
                                                           static_cast<std::uint8_t>(in.storage_type));
  // On failure nothing is added to any list and the form is not posted.
  if (!created) {
    const std::string text = "❌ Failed to create collection: " + created.error().message();
    orvo_log::eprint_line(text);
    in.banner.post(Notice{Outcome::failure, text, in.clock->now()});
    return;
  }
  const auto& [address, hash] = *created;
  orvo_log::println("✅ Collection created: {} with tx: {}", orvo_platform::log_text_unquoted(address),
                    orvo_platform::log_text_unquoted(hash));
  in.banner.post(Notice{Outcome::notice,
                        fmt::format("✅ Collection '{}' created!\nAddress: {}\nTx Hash: {}", f.name, address, hash),
                        in.clock->now()});
  {
    // This block scopes the deployed list's lock, so it is released before the form is posted and
    // the collections are reloaded.
    auto list = in.deployed->lock();
    list->push_back(DeployedContract{address, f.name, "ORV-721"});
    orvo_log::println("📝 Added NFT collection to deployed list: {} (ORV-721)",
                      orvo_platform::log_text_unquoted(address));
  }
  in.created.post(f);

  // The collection is already created; a stop here skips only the reload.
  if (stop.stop_requested()) return;
  auto all = in.nft_manager->lock()->get_all_collections();
  if (!all) {
    // The collection exists; only the list stays as it was until the next refresh.
    orvo_log::eprint_line("❌ Failed to refresh collections: " + all.error().message());
    return;
  }
  // The reloaded list replaces the old one as a whole, under its lock.
  auto list = in.collections->lock();
  *list = std::move(*all);
  orvo_log::println("✅ Collections list updated in GUI");
}

}  // namespace

bool start_nft_collection_job(FullNodeWalletGUI& gui, CollectionForm form, std::string creator,
                              std::uint64_t max_supply, storage::StorageProvider storage_type) {
  // Positional initialisation: the order must match CollectionJobInputs' fields, with last_sent_tx
  // in the banner position.
  CollectionJobInputs inputs{std::move(form),        std::move(creator),  max_supply,
                             storage_type,           gui.nft_manager,     gui.last_sent_tx,
                             gui.collection_created, gui.deployed_contracts, gui.nft_collections,
                             &gui.clock()};
  return gui.start_job("NFT collection", [inputs = std::move(inputs)](std::stop_token stop) {
    create_nft_collection(inputs, stop);
  });
}

}  // namespace orvochain_fullnode_wallet::gui
