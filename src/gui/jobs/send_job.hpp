// The send job: carries a transfer from the Send Transaction window into the
// node's pool. It reads the sender's nonce and balance (node lock, quick), has
// the wallet store build and sign the transfer (wallet lock, only while
// signing), and hands it to the node (node lock, quick). It refuses an amount
// above the sender's balance in the chain state, and a second transfer from a
// wallet while its first still waits in the pool (both would carry the same
// nonce); both are decided in the hold that hands the transfer to the pool.
// Progress goes to standard output, its lines in the order of a send's steps;
// the outcome goes to the banner: the transaction id when the pool took it, a
// failure with its reason otherwise.
#pragma once

#include "core/amount.hpp"
#include "crypto/address.hpp"
#include "gui/state.hpp"

namespace orvochain_fullnode_wallet::gui {

struct SendRequest {
  orvochain_crypto::Address from;
  orvochain_crypto::Address to;  // checked by Address::from_hex
  orvochain_core::u128 amount = 0;  // base units
};

// False when the job could not start (the banner says why).
bool start_send_transaction(FullNodeWalletGUI& gui, SendRequest request);

}  // namespace orvochain_fullnode_wallet::gui
