#include "gui/jobs/storage_provider_job.hpp"

#include <stop_token>

#include "platform/log.hpp"

namespace orvochain_fullnode_wallet::gui {

void update_storage_provider(FullNodeWalletGUI& gui) {
  orvo_log::println("🔄 Updating storage provider to: {}", storage::to_string(gui.selected_storage_provider));
  gui.storage_provider_wanted->store(gui.selected_storage_provider);
  gui.start_job("storage provider",
                [manager = gui.nft_manager, wanted = gui.storage_provider_wanted](std::stop_token stop) {
                  if (stop.stop_requested()) return;
                  {
                    // Read under the client's lock: a later click's job takes the
                    // lock after this one, or this one reads that click.
                    auto client = manager->lock();
                    client->set_storage_provider(wanted->load());
                  }
                  orvo_log::println("✅ Storage provider updated");
                });
}

}  // namespace orvochain_fullnode_wallet::gui
