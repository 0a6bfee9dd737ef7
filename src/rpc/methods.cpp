/*
 * Builds one method table by letting each method group register its handlers into it, then hands
 * it out read-only through a function-local static that is built on the first call.
 */
#include "rpc/methods.hpp"

#include "rpc/account_methods.hpp"
#include "rpc/chain_methods.hpp"
#include "rpc/contract_call.hpp"
#include "rpc/contract_query_methods.hpp"
#include "rpc/deploy_methods.hpp"
#include "rpc/nft_listing_methods.hpp"
#include "rpc/nft_methods.hpp"

namespace orvochain_fullnode_wallet::rpc {
namespace {

// Order only matters for a name registered twice: add replaces, so the handler of the later group
// wins.
MethodTable build_method_table() {
  MethodTable table;
  register_chain_methods(table);
  register_account_methods(table);
  register_contract_query_methods(table);
  register_deploy_methods(table);
  register_nft_methods(table);
  register_nft_listing_methods(table);
  register_contract_call_method(table);
  return table;
}

}  // namespace

const MethodTable& default_method_table() {
  static const MethodTable table = build_method_table();
  return table;
}

}  // namespace orvochain_fullnode_wallet::rpc
