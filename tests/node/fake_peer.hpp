// A JSON-RPC "peer" on loopback that answers orvo_getBlockchainInfo and
// orvo_getBlockByNumber from a list of real blocks, in the shapes a peer may use.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/block.hpp"
#include "core/json.hpp"
#include "core/json_form.hpp"
#include "support/loopback_http.hpp"

namespace orvo_node_test {

// Serves each POST on its path with a JSON-RPC reply built from the blocks it was given, and
// counts every request under m_ so that requests() can be read while the server is answering.
class FakePeer {
 public:
  enum class Shape {
    full,          // {"block": <JSON form>, "summary": {...}}
    summary_only,  // the summary keys at the top level
    error_status,  // HTTP 500
  };

  explicit FakePeer(std::vector<orvochain_core::Block> blocks, Shape shape = Shape::full, std::string path = "/")
      : blocks_(std::move(blocks)), shape_(shape), path_(std::move(path)) {
    srv_.server().Post(path_, [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    srv_.start();
  }

  // A root path adds no suffix, so the URL ends at the server's own address.
  std::string url() const { return srv_.url(path_ == "/" ? "" : path_); }
  int requests() {
    std::lock_guard lock(m_);
    return requests_;
  }

  // Same header fields as a block summary, with the block reduced to a transaction count and the
  // timestamp written as RFC 3339 with a numeric offset.
  static orvochain_core::Json summary_of(const orvochain_core::Block& b) {
    using orvochain_core::Json;
    Json s = Json::object();
    s["difficulty"] = b.header.difficulty;
    s["hash"] = b.header.hash;
    s["height"] = b.header.height;
    s["miner"] = b.header.miner;
    s["previous_hash"] = b.header.previous_hash;
    s["timestamp"] = b.header.timestamp.to_rfc3339_numeric_offset();
    s["transactions"] = static_cast<std::uint64_t>(b.transactions.size());
    return s;
  }

 private:
  // Every request counts, error_status ones included.
  void answer(const httplib::Request& req, httplib::Response& res) {
    using orvochain_core::Json;
    {
      std::lock_guard lock(m_);
      ++requests_;
    }
    if (shape_ == Shape::error_status) {
      res.status = 500;
      res.set_content("{\"error\":\"down\"}", "application/json");
      return;
    }
    auto request = orvochain_core::parse_json(req.body);
    // Unparsable bodies, other methods and heights past the last block keep this null result
    // inside an ordinary reply rather than an error.
    Json result = nullptr;
    if (request && (*request)["method"] == "orvo_getBlockchainInfo") {
      // The height is the last index: with 3 blocks, height is 2 and total_blocks is 3, so a
      // request for height 3 gets a null result.
      result = Json::object({{"difficulty", 1},
                             {"height", static_cast<std::uint64_t>(blocks_.size() - 1)},
                             {"total_blocks", static_cast<std::uint64_t>(blocks_.size())}});
    } else if (request && (*request)["method"] == "orvo_getBlockByNumber") {
      // A parameter that json_unsigned cannot read as an unsigned number leaves the result null.
      auto h = orvochain_core::json_unsigned((*request)["params"][0]);
      if (h && *h < blocks_.size()) {
        const auto& block = blocks_[static_cast<std::size_t>(*h)];
        // summary_only puts the summary keys at the top level, while full nests them beside the
        // block's JSON form.
        if (shape_ == Shape::summary_only) {
          result = summary_of(block);
        } else {
          result = Json::object({{"block", *orvochain_core::write_block_json(block)}, {"summary", summary_of(block)}});
        }
      }
    }
    Json reply = Json::object({{"id", 1}, {"jsonrpc", "2.0"}, {"result", result}});
    res.set_content(orvochain_core::dump_compact(reply), "application/json");
  }

  std::vector<orvochain_core::Block> blocks_;
  Shape shape_;
  std::string path_;
  orvo_test::LoopbackHttpServer srv_;
  std::mutex m_;
  int requests_ = 0;
};

}  // namespace orvo_node_test
