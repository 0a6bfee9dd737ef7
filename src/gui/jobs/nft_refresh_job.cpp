#include "gui/jobs/nft_refresh_job.hpp"

namespace orvochain_fullnode_wallet::gui {

void start_nft_data_refresh(FullNodeWalletGUI& /*gui*/, std::string /*owner*/) {}

}  // namespace orvochain_fullnode_wallet::gui
