// The Network tab: the peers the last refresh found, and the automatic peer
// discovery switch with the buttons that refresh peers and sync.
#include "gui/jobs/sync_jobs.hpp"
#include "gui/status_rows.hpp"
#include "gui/views/tab_views.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

void draw_network_status(const FullNodeWalletGUI& gui, Ui& ui) {
  ui.heading("🌐 Network Status");
  draw_value_row(ui, "Connected Peers:", gui.peers.size());
  draw_state_row(ui, "Peer Discovery:", gui.auto_peer_discovery, "Enabled", "Disabled");
  ui.separator();
  ui.heading("Connected Peers");
  ScopedScrollArea scroll(ui, "peer_list");
  if (gui.peers.empty()) {
    ui.label("No peers connected yet");
    return;
  }
  for (const auto& url : gui.peers) ui.label(url);
}

// Switching discovery off only hides the count and the buttons: the node
// keeps finding peers whatever the switch says.
void draw_peer_discovery(FullNodeWalletGUI& gui, Ui& ui) {
  ui.heading("🔍 Automatic Peer Discovery");
  ui.checkbox("Enable Automatic Peer Discovery", gui.auto_peer_discovery);
  if (!gui.auto_peer_discovery) {
    ui.coloured("⚠️ Peer discovery is disabled", colours::kYellow);
    ui.label("Manual peer configuration required.");
    return;
  }
  ui.coloured("✅ Peer discovery is active", colours::kGreen);
  draw_value_row(ui, "Connected peers:", gui.peers.size());
  ScopedRow row(ui);
  if (ui.button("🔄 Refresh Peers")) refresh_peer_discovery(gui);
  if (ui.button("☁️ Sync from Cloud")) sync_from_cloud(gui);
}

}  // namespace

void draw_network_view(FullNodeWalletGUI& gui, Ui& ui) {
  ui.heading("🌐 Network");
  {
    ScopedGroupFrame frame(ui);
    draw_network_status(gui, ui);
  }
  ui.separator();
  ScopedGroupFrame frame(ui);
  draw_peer_discovery(gui, ui);
}

}  // namespace orvochain_fullnode_wallet::gui
