/*
 * Builds the deployment job. The GUI's request, RPC port, banner slot, deployed list and a clock
 * pointer are copied into DeployJobInputs, which the job lambda captures, and the job makes one
 * JSON-RPC call. The reply is read under the kDeployReply bounds. A string contract_address under
 * "result" posts a notice and appends the contract to the deployed list. Any other outcome posts a
 * failure notice, built from the reply's error or from a fixed text.
 */
#include "gui/jobs/deploy_contract_job.hpp"

#include <fmt/format.h>

#include <chrono>
#include <stop_token>
#include <utility>

#include "core/amount_text.hpp"
#include "core/json.hpp"
#include "core/outside_record.hpp"
#include "platform/http_client.hpp"
#include "platform/log.hpp"
#include "platform/log_text.hpp"
#include "wallet/nft_manager_rpc.hpp"

namespace orvochain_fullnode_wallet::gui {
namespace {

using orvochain_core::Json;
using namespace std::chrono_literals;

// Aggregate-initialised positionally in start_deploy_contract_job, so field order matters. `clock`
// does not own its clock; the clock must stay valid while the job runs.
struct DeployJobInputs {
  DeployRequest request;
  orvo_platform::LocalRpcPort rpc_port;
  ResultSlot<Notice> banner;
  SharedList<DeployedContract> deployed;
  const Clock* clock = nullptr;
};

// A member that is a text, else empty.
std::optional<std::string> text_member(const Json& object, const char* key) {
  // Returns nullopt for a non-object, a missing key or a non-string value; {"error": 5} gives
  // nullopt for "error".
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

constexpr orvochain_core::OutsideRecord kDeployReply{"the node", "a deployment answer", kMaxDeployReplyBytes,
                                                    kMaxDeployReplyDocumentBytes};

// Why the node gave no contract address, for the banner: the refusal it put in
// the result, its envelope error, or the bare fact.
std::string refusal_text(const Json& reply) {
  if (reply.is_object()) {
    // An error inside "result" takes precedence over the envelope's top-level error.
    if (const auto result = reply.find("result"); result != reply.end() && result->is_object()) {
      if (const auto e = result->find("error"); e != result->end()) return nft_manager::error_value_text(*e);
    }
    if (const auto e = reply.find("error"); e != reply.end()) return nft_manager::error_value_text(*e);
  }
  return "no contract address in the node's answer";
}

void deploy_contract(const DeployJobInputs& in, std::stop_token stop) {
  // A job stopped before it begins makes no request and posts nothing.
  if (stop.stop_requested()) return;
  const DeployRequest& r = in.request;
  orvo_log::println("🚀 Deploying contract from {}", r.deployer);
  orvo_log::println("📦 Bytecode length: {} bytes", r.bytecode.size());
  orvo_log::println("💰 Value: {} ORVO", orvochain_core::format_orvo_amount(r.value));
  orvo_log::println("⛽ Gas limit: {}", r.gas_limit);
  // Logs the text and posts it as a failure stamped by the clock. It returns void, so `return
  // fail(...)` ends the job.
  const auto fail = [&](const std::string& text) {
    orvo_log::eprint_line(text);
    in.banner.post(Notice{Outcome::failure, text, in.clock->now()});
  };

  // Bounded like every request of the window's jobs; a stopped job ends it.
  orvo_platform::HttpClientOptions options;
  options.request_timeout = 60s;
  // The transport cap matches the text bound that read_outside_record applies below.
  options.max_body_bytes = kDeployReply.text_bytes;
  auto client = orvo_platform::HttpClient::create(options);
  if (!client) return fail("❌ RPC call failed: " + client.error().message);
  // Positional parameters, in this order: deployer, bytecode, value in base units, gas limit.
  Json params = Json::array();
  params.push_back(r.deployer);
  params.push_back(r.bytecode);
  params.push_back(r.value);
  params.push_back(r.gas_limit);
  const Json request = nft_manager::make_rpc_request("orvo_deployContract", std::move(params));
  auto answer = client->post_json(in.rpc_port.base_url(), orvochain_core::dump_compact(request));
  if (!answer) return fail("❌ RPC call failed: " + orvochain_core::outside_request_failure(answer.error(), kDeployReply));
  // For example, an HTTP 500 reply posts "❌ Failed to deploy contract: 500".
  if (!answer->is_success()) return fail(fmt::format("❌ Failed to deploy contract: {}", answer->status));

  // A body that is not JSON reads as null; one past the bound is a failed call.
  auto read = orvochain_core::read_outside_record(answer->body, kDeployReply);
  // Only an over-bound body fails here. Any other read failure becomes null, so it reaches
  // refusal_text, which then gives the fixed text.
  if (!read && read.error().past_bound) return fail("❌ RPC call failed: " + read.error().message);
  const Json reply = read ? std::move(*read) : Json(nullptr);
  const std::string shown = orvochain_core::dump_pretty(reply);
  orvo_log::print_text("🔍 Contract deployment response: " + shown);

  // The address is taken only when "result" is an object holding a string, so a numeric
  // contract_address counts as missing.
  const auto address = reply.is_object() && reply.contains("result") ? text_member(reply["result"], "contract_address")
                                                                      : std::nullopt;
  if (address) {
    orvo_log::println("✅ Contract deployed at: {}", orvo_platform::log_text_unquoted(*address));
    in.banner.post(Notice{Outcome::notice, "Deployed: " + *address, in.clock->now()});
    // The list's lock is held through the push and the log line, and is released at return.
    auto list = in.deployed->lock();
    list->push_back(DeployedContract{*address, "Custom Contract", "ORV-20"});
    orvo_log::println("📝 Added contract to deployed list: {}", orvo_platform::log_text_unquoted(*address));
    return;
  }
  // A top-level string error is reported as it stands. A non-string one, such as
  // {"error":{"code":-32000}}, falls through to refusal_text, which formats it with
  // error_value_text.
  if (auto error = text_member(reply, "error")) return fail("❌ Contract deployment error: " + *error);
  orvo_log::eprint_line("❌ No contract address in response: " + shown);
  in.banner.post(Notice{Outcome::failure, "❌ Contract deployment failed: " + refusal_text(reply), in.clock->now()});
}

}  // namespace

bool start_deploy_contract_job(FullNodeWalletGUI& gui, DeployRequest request) {
  // last_sent_tx serves as the banner slot. The brace initialiser follows DeployJobInputs' field
  // order.
  DeployJobInputs inputs{std::move(request), gui.services().rpc_port, gui.last_sent_tx, gui.deployed_contracts,
                         &gui.clock()};
  return gui.start_job("contract deployment",
                       [inputs = std::move(inputs)](std::stop_token stop) { deploy_contract(inputs, stop); });
}

}  // namespace orvochain_fullnode_wallet::gui
