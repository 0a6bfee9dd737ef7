// A node for the contract and NFT method tests: a chain store in its own temp
// folder (on RocksDB, behind a storage wrapper that can be told to refuse
// writes) and the real RPC server on 127.0.0.1, port 0. Requests go over TCP,
// as raw JSON (no head, so no Origin) or as HTTP POST with chosen headers.
// restart() drops server and chain and reopens both from the same folder.
#pragma once

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "core/chain.hpp"
#include "core/json.hpp"
#include "core/rocks_storage.hpp"
#include "platform/log.hpp"
#include "rpc/server.hpp"
#include "support/loopback_rpc.hpp"
#include "support/temp_folder.hpp"

namespace orvo_contract_test {

using orvochain_core::Json;

// Sends one request on a fresh loopback connection and returns everything the
// server sends until it closes.
inline std::string tcp_exchange(std::uint16_t port, std::string_view request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_GE(fd, 0);
  timeval tv{};
  tv.tv_sec = 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    while (!request.empty()) {
      const ssize_t n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      request.remove_prefix(static_cast<std::size_t>(n));
    }
    char buf[8192];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      answer.append(buf, static_cast<std::size_t>(n));
    }
  } else {
    ADD_FAILURE() << "cannot connect to 127.0.0.1:" << port;
  }
  ::close(fd);
  return answer;
}

inline std::string http_post(std::string_view body, std::string_view extra_headers) {
  return fmt::format("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n{}Content-Length: {}\r\n\r\n{}",
                     extra_headers, body.size(), body);
}

inline std::string body_of(const std::string& response) {
  auto pos = response.find("\r\n\r\n");
  return pos == std::string::npos ? response : response.substr(pos + 4);
}

inline Json parse(std::string_view text) {
  auto parsed = orvochain_core::parse_json(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? *parsed : Json();
}

// A request without `params`.
inline Json no_params() { return Json(Json::value_t::discarded); }


// Passes everything to RocksDB unless told to refuse writes.
class SwitchableStorage final : public orvochain_core::ChainStorage {
 public:
  SwitchableStorage(std::unique_ptr<orvochain_core::ChainStorage> inner, std::shared_ptr<std::atomic<bool>> fail)
      : inner_(std::move(inner)), fail_(std::move(fail)) {}
  orvochain_core::ChainResult<std::optional<std::vector<std::uint8_t>>> get(std::string_view key) override {
    return inner_->get(key);
  }
  orvochain_core::ChainResult<void> write_synced(std::span<const orvochain_core::StoragePut> puts) override {
    if (fail_->load()) return std::unexpected(orvochain_core::ChainError::database_error("injected write failure"));
    return inner_->write_synced(puts);
  }

 private:
  std::unique_ptr<orvochain_core::ChainStorage> inner_;
  std::shared_ptr<std::atomic<bool>> fail_;
};

class ContractNode {
 public:
  // The listener's per-request info records stay off standard error while the
  // node lives; the default filter is back afterwards for the tests that follow.
  ContractNode() {
    orvo_log::init("orvochain_fullnode_wallet::blockchain_node=warn", orvo_log::Style::never);
    open();
  }
  ~ContractNode() {
    close();
    orvo_log::init("", orvo_log::Style::never);
  }
  ContractNode(const ContractNode&) = delete;
  ContractNode& operator=(const ContractNode&) = delete;

  void open() {
    auto rocks = orvochain_core::RocksStorage::open(folder_.path() / "blockchain.db");
    ASSERT_TRUE(rocks.has_value()) << rocks.error().message();
    auto opened = orvochain_core::Blockchain::open(std::make_unique<SwitchableStorage>(std::move(*rocks), fail_));
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    chain_ = std::make_shared<orvo_platform::Mutex<orvochain_core::Blockchain>>(std::move(*opened));
    server_ = orvo_test::start_loopback_rpc(chain_);
    ASSERT_TRUE(server_);
  }
  void close() {
    server_.reset();  // stops and joins its threads before the chain goes
    chain_.reset();
  }
  void restart() {
    close();
    open();
  }

  // Makes every database write fail (true) or succeed again (false).
  void fail_writes(bool fail) { fail_->store(fail); }

  [[nodiscard]] const orvochain_core::SharedBlockchain& chain() const { return chain_; }
  [[nodiscard]] std::uint16_t port() const { return server_->port(); }

  // The `result` of one raw JSON-RPC request over TCP.
  Json call(std::string_view method, const Json& params) { return result_of(tcp_exchange(port(), request(method, params))); }
  // The same as an HTTP POST carrying `headers` (each ended by CR LF).
  Json call_http(std::string_view method, const Json& params, std::string_view headers) {
    return result_of(body_of(tcp_exchange(port(), http_post(request(method, params), headers))));
  }

  // The bytes stored under a key of a contract, read under the chain lock.
  std::optional<std::vector<std::uint8_t>> storage(std::string_view contract, std::string_view key) {
    return chain_->lock()->state().get_storage(contract, key);
  }
  std::optional<std::string> storage_text(std::string_view contract, std::string_view key) {
    auto bytes = storage(contract, key);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
  }

  static std::string request(std::string_view method, const Json& params) {
    Json req = Json::object();
    req["id"] = 7;
    req["jsonrpc"] = "2.0";
    req["method"] = std::string(method);
    if (!params.is_discarded()) req["params"] = params;
    return orvochain_core::dump_compact(req);
  }

 private:
  static Json result_of(const std::string& answer) {
    auto reply = orvochain_core::parse_json(answer);
    EXPECT_TRUE(reply.has_value()) << "not JSON: " << answer;
    if (!reply || !reply->is_object() || !reply->contains("result")) return Json(Json::value_t::discarded);
    return (*reply)["result"];
  }

  orvo_test::TempFolder folder_;
  std::shared_ptr<std::atomic<bool>> fail_ = std::make_shared<std::atomic<bool>>(false);
  orvochain_core::SharedBlockchain chain_;
  std::unique_ptr<orvochain_fullnode_wallet::rpc::RpcServer> server_;
};

// Sorted-key JSON built from a literal text, for params and expectations.
inline Json j(std::string_view text) { return parse(text); }

// The error text of a method failure value, or "" when the value is not one.
inline std::string error_of(const Json& result) {
  if (!result.is_object() || !result.contains("error") || !result["error"].is_string()) return "";
  return result["error"].get<std::string>();
}

// A method failure value {"error": text}.
inline Json failure_value_json(std::string_view text) {
  Json value = Json::object();
  value["error"] = std::string(text);
  return value;
}

}  // namespace orvo_contract_test
