#include "rpc/server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "rpc/chain_methods.hpp"
#include "rpc/method_table.hpp"
#include "rpc_test_support.hpp"
#include "support/output_capture.hpp"

namespace {

using namespace orvo_rpc_test;
using namespace std::chrono_literals;
using orvochain_fullnode_wallet::rpc::MethodKind;
using orvochain_fullnode_wallet::rpc::MethodResult;
using orvochain_fullnode_wallet::rpc::MethodTable;
using orvochain_fullnode_wallet::rpc::RpcCall;
using orvochain_fullnode_wallet::rpc::RpcServer;
using orvochain_fullnode_wallet::rpc::RpcServerOptions;

const std::string kServiceInfo =
    R"({"methods":["orvo_getBlockchainInfo","orvo_getBlockByNumber","chain_getHeight","chain_getBlocks",)"
    R"("chain_getBalance"],"service":"OrvoChain RPC","status":"ok","version":"1.0.0"})";
const std::string kInvalid = R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})";
const std::string kInfoRequest = R"({"jsonrpc":"2.0","id":1,"method":"orvo_getBlockchainInfo","params":[]})";
const std::string kInfoAnswer = R"({"id":1,"jsonrpc":"2.0","result":{"difficulty":1,"height":0,"total_blocks":1}})";

// Waits for a condition that a server reaches by itself; false when it never does.
template <class Condition>
bool wait_until(Condition condition) {
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

RpcServerOptions test_options() {
  RpcServerOptions options;
  options.bind_address = "127.0.0.1";  // tests never listen beyond loopback
  options.read_timeout = 500ms;
  options.write_timeout = 2s;
  options.drain_timeout = 2s;
  return options;
}

class Server : public ::testing::Test {
 protected:
  void start(RpcServerOptions options = test_options()) {
    auto started = RpcServer::start(chain_.shared(), 0, std::move(options));
    ASSERT_TRUE(started.has_value()) << started.error();
    server_ = std::move(*started);
    port_ = server_->port();
    ASSERT_NE(port_, 0);
  }
  void SetUp() override { start(); }

  TestChain chain_;
  std::unique_ptr<RpcServer> server_;
  std::uint16_t port_ = 0;
};

TEST_F(Server, ServiceInformationAndPreflightExactBytes) {
  EXPECT_EQ(round_trip(port_, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), head_for(kServiceInfo.size()) + kServiceInfo);
  EXPECT_EQ(round_trip(port_, "HEAD /x HTTP/1.1\r\n\r\n"), head_for(kServiceInfo.size()) + kServiceInfo);
  EXPECT_EQ(round_trip(port_, "OPTIONS / HTTP/1.1\r\nOrigin: http://a.test\r\n\r\n"), head_for(0));
  // GET alone, the peer closing its side: HTTP all the same.
  EXPECT_EQ(round_trip(port_, "GET", /*close_send=*/true), head_for(kServiceInfo.size()) + kServiceInfo);
}

TEST_F(Server, RawRequestsGetBareAnswers) {
  EXPECT_EQ(round_trip(port_, kInfoRequest), kInfoAnswer);
  EXPECT_EQ(round_trip(port_, kInfoRequest + "\n"), kInfoAnswer);
  EXPECT_EQ(round_trip(port_, "GE", /*close_send=*/true), kInvalid);
  EXPECT_EQ(round_trip(port_, "get / HTTP/1.1\r\n\r\n"), kInvalid);
  EXPECT_EQ(round_trip(port_, "PATCH / HTTP/1.1\r\n\r\n"), kInvalid);
  // A prefix of a method word waits for more; when nothing comes, the read timeout answers it.
  EXPECT_EQ(round_trip(port_, "GE"), kInvalid);
  // Two requests in one write: the second is trailing junk for the first.
  EXPECT_EQ(round_trip(port_, kInfoRequest + kInfoRequest), kInvalid);
}

TEST_F(Server, HttpPostAndFramingErrors) {
  EXPECT_EQ(round_trip(port_, http_post(kInfoRequest)), head_for(kInfoAnswer.size()) + kInfoAnswer);
  const std::string empty =
      R"({"error":{"code":-32700,"message":"Empty request body"},"id":null,"jsonrpc":"2.0"})";
  const std::string format =
      R"({"error":{"code":-32700,"message":"Invalid HTTP request format"},"id":null,"jsonrpc":"2.0"})";
  EXPECT_EQ(round_trip(port_, "POST / HTTP/1.1\r\nHost: x\r\n\r\n"), head_for(empty.size()) + empty);
  EXPECT_EQ(round_trip(port_, "POST / HTTP/1.1\r\nHost: x\r\n", /*close_send=*/true), head_for(format.size()) + format);
  // A body meant for another service (no method) is answered 200 with -32600.
  EXPECT_EQ(round_trip(port_, http_post(R"({"file":"abc"})")), head_for(kInvalid.size()) + kInvalid);
}

TEST_F(Server, ServesARequestSplitOverSeveralWrites) {
  const std::string request = http_post(kInfoRequest);
  const auto head_end = request.find("\r\n\r\n") + 4;
  const std::vector<std::string> pieces = {request.substr(0, 10), request.substr(10, head_end - 10),
                                           request.substr(head_end, 7), request.substr(head_end + 7)};
  EXPECT_EQ(round_trip(port_, pieces), head_for(kInfoAnswer.size()) + kInfoAnswer);
  // Raw JSON split inside a string value.
  EXPECT_EQ(round_trip(port_, {kInfoRequest.substr(0, 30), kInfoRequest.substr(30)}), kInfoAnswer);
}

TEST_F(Server, AnswersExpectContinueBeforeTheBody) {
  TcpClient client(port_);
  ASSERT_TRUE(client.connected());
  client.send(fmt::format("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: {}\r\n\r\n", kInfoRequest.size()));
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  EXPECT_EQ(client.read_exact(interim.size()), interim);
  client.send(kInfoRequest);
  EXPECT_EQ(client.read_all(), head_for(kInfoAnswer.size()) + kInfoAnswer);
}

TEST_F(Server, OversizedBodyIsCutAndTheAnswerSurvives) {
  // A 256 KiB body: the server reads 16,384 bytes, answers, and drains the rest,
  // so the answer is not destroyed by a reset while the client still sends.
  // (Large enough to overflow the socket buffers, small enough to drain well
  // within the drain time on a loaded machine.)
  const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"chain_getHeight","params":[")" +
                           std::string(256 << 10, 'a') + R"("]})";
  TcpClient client(port_);
  ASSERT_TRUE(client.connected());
  std::thread sender([&] {
    client.send(http_post(body));
    client.close_send();
  });
  const std::string answer = client.read_all();
  sender.join();
  EXPECT_EQ(answer, head_for(kInvalid.size()) + kInvalid);
}

TEST_F(Server, BadBytesGetAnErrorAndTheServerCarriesOn) {
  std::mt19937 rng(7);
  std::string junk(3000, '\0');
  for (auto& c : junk) c = static_cast<char>(rng());
  junk[0] = '\x01';
  EXPECT_EQ(round_trip(port_, junk), kInvalid);
  EXPECT_EQ(round_trip(port_, std::string(200, '[') + std::string(200, ']')), kInvalid);  // too deep
  EXPECT_EQ(round_trip(port_, R"([{"id":1,"method":"chain_getHeight"}])"), kInvalid);    // batch
  // Invalid UTF-8 is replaced, never refused: it comes back as U+FFFD inside the echoed id.
  EXPECT_EQ(round_trip(port_, "{\"id\":\"a\xff" "b\",\"method\":\"chain_getHeight\"}"),
            "{\"id\":\"a\xEF\xBF\xBD" "b\",\"jsonrpc\":\"2.0\",\"result\":0}");
  // A client that connects and goes away without a byte gets nothing, quietly.
  { TcpClient gone(port_); }
  EXPECT_EQ(round_trip(port_, kInfoRequest), kInfoAnswer);
}

TEST_F(Server, ParameterFailuresAreAnsweredWhileTheChainIsBusy) {
  auto held = chain_.lock();
  EXPECT_EQ(round_trip(port_, R"({"id":9,"method":"chain_getBalance","params":[]})"),
            R"({"id":9,"jsonrpc":"2.0","result":null})");
  EXPECT_EQ(round_trip(port_, "GET / HTTP/1.1\r\n\r\n"), head_for(kServiceInfo.size()) + kServiceInfo);
}

// The request cap is 16,384 bytes, the head of an HTTP request included: a
// request of exactly that size is served, one byte more is cut and fails to parse.
TEST_F(Server, ReadsRequestsUpTo16384Bytes) {
  // A chain_getHeight request padded with an ignored parameter to `size` bytes.
  auto raw_of_size = [](std::size_t size) {
    const std::string prefix = R"({"id":1,"method":"chain_getHeight","params":[")";
    const std::string suffix = R"("]})";
    return prefix + std::string(size - prefix.size() - suffix.size(), 'a') + suffix;
  };
  auto http_of_size = [](std::size_t size) {
    const std::string body = R"({"id":1,"method":"chain_getHeight","params":[")";
    std::string request;
    // The Content-Length digits depend on the body size: settle on a fixed point.
    for (std::size_t pad = 0;; ++pad) {
      const std::string full = body + std::string(pad, 'a') + R"("]})";
      request = http_post(full);
      if (request.size() >= size) break;
    }
    return request;
  };
  const std::string height = R"({"id":1,"jsonrpc":"2.0","result":0})";
  struct Case {
    const char* name;
    std::string request;
    std::string answer;
  };
  const Case cases[] = {
      {"raw at the cap", raw_of_size(16384), height},
      {"raw one byte over", raw_of_size(16385), kInvalid},
      {"http at the cap", http_of_size(16384), head_for(height.size()) + height},
      {"http one byte over", http_of_size(16385), head_for(kInvalid.size()) + kInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.request.size(), std::string_view(c.name).ends_with("over") ? 16385u : 16384u);
    EXPECT_EQ(round_trip(port_, c.request), c.answer);
  }
}

// Text a caller sends is escaped and shortened where the node prints it: one
// request cannot forge a log record or an output line, and a long text leaves
// a short line. The program's own texts around it stay exact.
TEST_F(Server, CallerTextInTraceLinesCannotForgeLines) {
  const std::string forged = "X\n[2026-01-01T00:00:00Z ERROR orvochain_core::chain] INJECTED\x1b[31m";
  const std::string shown = R"(X\n[2026-01-01T00:00:00Z ERROR orvochain_core::chain] INJECTED\u001b[31m)";
  const std::string zero = "0x0000000000000000000000000000000000000000";
  const std::string capped = std::string(200, 'a') + "...";
  struct Case {
    const char* name;
    std::string address;
    std::string balance;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"forged record",
       forged,
       "0",
       {"🔍 state.get_balance(" + shown + "): returning balance=0",
        "🔍 is_contract_address(" + shown + "): invalid address format, returning false"}},
      {"C1 and DEL",
       "\xc2\x9b" "2J\x7f",
       "0",
       {R"(🔍 state.get_balance(\u009b2J\u007f): returning balance=0)",
        R"(🔍 is_contract_address(\u009b2J\u007f): invalid address format, returning false)"}},
      {"long text",
       std::string(15'000, 'a'),
       "0",
       {"🔍 state.get_balance(" + capped + "): returning balance=0",
        "🔍 is_contract_address(" + capped + "): invalid address format, returning false"}},
      {"plain address",
       zero,
       "1000000000000000000000000000",
       {"🔍 state.get_balance(" + zero + "): returning balance=1000000000000000000000000000",
        "🔍 is_contract_address(" + zero + "): account exists, code_hash=None, is_contract=false"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json request = Json::object();
    request["jsonrpc"] = "2.0";
    request["id"] = 1;
    request["method"] = "orvo_getBalance";
    request["params"] = Json::array({c.address});
    orvo_test::OutputCapture capture(/*with_stderr=*/true);
    const std::string answer = round_trip(port_, orvochain_core::dump_compact(request));
    const std::string output = capture.take();
    EXPECT_EQ(answer, R"({"id":1,"jsonrpc":"2.0","result":{"balance":")" + c.balance + R"(","is_contract":false}})");
    std::vector<std::string> traced;
    for (const auto& line : orvo_test::lines_of(output)) {
      EXPECT_FALSE(line.starts_with("[2026-01-01T00:00:00Z ERROR")) << "a forged record: " << line;
      if (line.starts_with("🔍")) traced.push_back(line);
    }
    EXPECT_EQ(traced, c.lines) << output;
    EXPECT_EQ(output.find('\x1b'), std::string::npos) << "an escape byte reached the output";
    EXPECT_EQ(output.find("\xc2\x9b"), std::string::npos) << "an 8-bit escape sequence introducer reached the output";
    EXPECT_EQ(output.find('\x7f'), std::string::npos) << "a DEL reached the output";
  }
}

// A head declaring a body beyond the cap is refused as soon as it is read, with
// the answer a request cut at the cap gets. The read deadline is out of reach,
// so an answer at all shows the server did not wait for the body: the client
// sends only the head and a short body and keeps its side open.
TEST(ServerLimits, RefusesADeclaredBodyBeyondTheCapAtTheHead) {
  TestChain chain;
  auto options = test_options();
  options.read_timeout = std::chrono::hours(1);
  auto server = RpcServer::start(chain.shared(), 0, options);
  ASSERT_TRUE(server.has_value());
  const auto port = (*server)->port();
  auto head = [](std::size_t length, std::string_view extra = "") {
    return fmt::format("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n{}Content-Length: {}\r\n\r\n", extra, length);
  };
  struct Case {
    const char* name;
    std::string sent;
    std::string answer;
  };
  const Case cases[] = {
      // A whole request in the short body changes nothing: the declared length rules.
      {"short valid body", head(100000) + kInfoRequest, head_for(kInvalid.size()) + kInvalid},
      {"head and body one byte over the cap", head(16385 - head(16300).size()) + "{", head_for(kInvalid.size()) + kInvalid},
      {"no 100 Continue for a body that would be refused", head(1 << 20, "Expect: 100-continue\r\n"),
       head_for(kInvalid.size()) + kInvalid},
      {"other methods get their usual answer", "GET / HTTP/1.1\r\nContent-Length: 99999\r\n\r\n",
       head_for(kServiceInfo.size()) + kServiceInfo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TcpClient client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(c.sent));
    const auto got = client.read_until_close();
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(got.bytes, c.answer);
  }
  // A body that fits is still waited for.
  TcpClient fits(port);
  ASSERT_TRUE(fits.send(head(kInfoRequest.size()) + kInfoRequest.substr(0, 10)));
  ASSERT_TRUE(fits.send(kInfoRequest.substr(10)));
  EXPECT_EQ(fits.read_all(), head_for(kInfoAnswer.size()) + kInfoAnswer);
}

// Over loopback TCP, a POST is answered by its head and exactly its declared
// body, whether it comes in one write, byte by byte, or split where the head
// ends: a whole request behind a short Content-Length is never served, and a
// head that leaves the body's length unclear gets the framing error.
TEST(ServerFraming, TheAnswerIsTheSameHoweverTheBytesArrive) {
  QuietListenerLogs quiet;
  TestChain chain;
  auto options = test_options();
  options.read_timeout = std::chrono::seconds(20);  // byte by byte takes a while; no case waits for it
  auto server = RpcServer::start(chain.shared(), 0, options);
  ASSERT_TRUE(server.has_value());
  const auto port = (*server)->port();
  const std::string format =
      R"({"error":{"code":-32700,"message":"Invalid HTTP request format"},"id":null,"jsonrpc":"2.0"})";
  const std::string balance = R"({"id":2,"method":"chain_getBalance","params":[]})";
  auto head = [](std::string_view headers) {
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(headers) + "\r\n";
  };
  auto length = [](std::size_t n) { return fmt::format("Content-Length: {}\r\n", n); };
  struct Case {
    const char* name;
    std::string head;
    std::string body;
    std::string answer;
  };
  const Case cases[] = {
      {"body as long as declared", head(length(kInfoRequest.size())), kInfoRequest,
       head_for(kInfoAnswer.size()) + kInfoAnswer},
      {"a whole request behind a length of 10", head(length(10)), kInfoRequest, head_for(kInvalid.size()) + kInvalid},
      {"a second request past the body", head(length(kInfoRequest.size())), kInfoRequest + balance,
       head_for(kInfoAnswer.size()) + kInfoAnswer},
      {"two lengths", head(length(10) + length(kInfoRequest.size())), kInfoRequest, head_for(format.size()) + format},
      {"a chunked body", head("Transfer-Encoding: chunked\r\n"),
       fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", kInfoRequest.size(), kInfoRequest), head_for(format.size()) + format},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sent = c.head + c.body;
    std::vector<std::string> bytewise;
    for (char ch : sent) bytewise.emplace_back(1, ch);
    EXPECT_EQ(round_trip(port, sent), c.answer) << "whole";
    EXPECT_EQ(round_trip(port, bytewise, false, 1ms), c.answer) << "byte by byte";
    EXPECT_EQ(round_trip(port, {c.head, c.body}), c.answer) << "head, then body";
  }
  // A body shorter than declared is waited for: the bytes that complete it are its own.
  EXPECT_EQ(round_trip(port, {head(length(kInfoRequest.size() + 6)) + kInfoRequest, "]junk}"}),
            head_for(kInvalid.size()) + kInvalid);
}

TEST(ServerContext, HandlersLearnLoopbackAndOrigin) {
  TestChain chain;
  MethodTable table;
  table.add("whoami", [](const RpcCall& call) {
    orvochain_core::Json r = orvochain_core::Json::object();
    r["loopback"] = call.context.loopback;
    r["origin"] = call.context.has_origin;
    return r;
  });
  auto options = test_options();
  options.methods = &table;
  auto server = RpcServer::start(chain.shared(), 0, options);
  ASSERT_TRUE(server.has_value());
  const std::string request = R"({"id":1,"method":"whoami"})";
  EXPECT_EQ(body_of(round_trip((*server)->port(), http_post(request, "Origin: http://evil.test\r\n"))),
            R"({"id":1,"jsonrpc":"2.0","result":{"loopback":true,"origin":true}})");
  EXPECT_EQ(round_trip((*server)->port(), request), R"({"id":1,"jsonrpc":"2.0","result":{"loopback":true,"origin":false}})");
}

TEST(ServerStart, LogsTheAddressAndRefusesABusyPort) {
  TestChain chain;
  testing::internal::CaptureStderr();
  auto first = RpcServer::start(chain.shared(), 0, test_options());
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first.has_value());
  EXPECT_NE(log.find("🚀 Starting simple RPC server on 127.0.0.1:0"), std::string::npos) << log;
  EXPECT_NE(log.find("✅ RPC server listening on 127.0.0.1:0"), std::string::npos) << log;

  auto second = RpcServer::start(chain.shared(), (*first)->port(), test_options());
  ASSERT_FALSE(second.has_value());
  EXPECT_FALSE(second.error().empty());
  // The first listener is unaffected.
  EXPECT_EQ(round_trip((*first)->port(), kInfoRequest), kInfoAnswer);
}

TEST(ServerLimits, IdleClientsCannotStarveOthers) {
  TestChain chain;
  auto options = test_options();
  options.max_connections = 4;
  options.io_threads = 2;  // two slots on each loop
  options.read_timeout = 300ms;
  auto server = RpcServer::start(chain.shared(), 0, options);
  ASSERT_TRUE(server.has_value());
  const auto port = (*server)->port();
  // Fill every slot with clients that never send; further clients wait in the
  // backlog and are served once the idle ones time out.
  std::vector<std::unique_ptr<TcpClient>> idle;
  for (int i = 0; i < 8; ++i) idle.push_back(std::make_unique<TcpClient>(port));
  EXPECT_TRUE(wait_until([&] { return (*server)->active_connections() == 4; }));
  EXPECT_EQ(round_trip(port, kInfoRequest), kInfoAnswer);
  // The idle ones were closed by the server, without an answer.
  for (auto& c : idle) {
    const auto got = c->read_until_close();
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(got.bytes, "");
  }
}

// Slow readers of one large cached result share it: once every answer has
// begun to arrive, and while each is still on its way (the result is far larger
// than the socket buffers), the only holders of the text are the handler's
// owner and one answer per client.
TEST(ServerSharedReplies, SlowReadersOfALargeResultHoldOneCopy) {
  QuietListenerLogs quiet;
  TestChain chain;
  const auto text = std::make_shared<const std::string>("\"" + std::string(16 << 20, 'b') + "\"");
  MethodTable table;
  table.add("big", [&text](const RpcCall&) -> MethodResult {
    return orvochain_fullnode_wallet::rpc::CompactResult{text};
  });
  auto options = test_options();
  options.methods = &table;
  options.write_timeout = std::chrono::minutes(2);
  auto server = RpcServer::start(chain.shared(), 0, options);
  ASSERT_TRUE(server.has_value());
  const auto port = (*server)->port();

  constexpr int kClients = 4;
  std::vector<std::unique_ptr<TcpClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<TcpClient>(port));
    ASSERT_TRUE(clients.back()->send(R"({"id":1,"method":"big"})"));
  }
  const std::string want = R"({"id":1,"jsonrpc":"2.0","result":)" + *text + "}";
  const std::string start = want.substr(0, 64);
  for (auto& client : clients) ASSERT_EQ(client->read_exact(start.size()), start);
  EXPECT_EQ(text.use_count(), 1 + kClients);
  for (auto& client : clients) EXPECT_TRUE(client->read_all() == want.substr(start.size()));
  // Sent answers let go of it.
  EXPECT_TRUE(wait_until([&] { return text.use_count() == 1; })) << text.use_count();
}

// A request that has to wait for the chain store's lock moves off the event
// loop, even when the lock is taken between the loop's look at it and the
// handler's own attempt; the loop's other connections are served meanwhile.
TEST(ServerChainLock, AWaitingRequestHoldsUpNoOtherConnection) {
  TestChain chain;
  std::mutex mutex;
  std::condition_variable changed;
  bool take = false, held = false, release = false;  // guarded by mutex
  // Lock order: the chain store's lock, then `mutex`.
  std::thread holder([&] {
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return take; });
    }
    auto chain_lock = chain.lock();
    std::unique_lock lock(mutex);
    held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  });

  std::atomic<int> probe_calls{0};
  MethodTable table;
  table.add("orvo_getBlockchainInfo", orvochain_fullnode_wallet::rpc::get_blockchain_info, MethodKind::quick);
  table.add("chain_getBalance", orvochain_fullnode_wallet::rpc::get_chain_balance, MethodKind::quick);
  // A quick query whose first run has the lock taken away just before it locks.
  table.add(
      "probe",
      [&](const RpcCall& call) -> MethodResult {
        if (probe_calls++ == 0) {
          std::unique_lock lock(mutex);
          take = true;
          changed.notify_all();
          changed.wait(lock, [&] { return held; });
        }
        auto locked = call.lock_chain();
        std::lock_guard lock(mutex);
        return orvochain_core::Json(release);
      },
      MethodKind::quick);
  auto options = test_options();
  options.methods = &table;
  options.io_threads = 1;  // every connection on the one loop
  options.worker_threads = 2;
  auto server = RpcServer::start(chain.shared(), 0, options);
  ASSERT_TRUE(server.has_value());
  const auto port = (*server)->port();

  std::string probe_answer, info_answer;
  std::thread probing([&] { probe_answer = round_trip(port, R"({"id":1,"method":"probe"})"); });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return held; });
  }
  std::thread waiting([&] { info_answer = round_trip(port, kInfoRequest); });
  // Served while both requests wait for the lock.
  EXPECT_EQ(round_trip(port, "GET / HTTP/1.1\r\n\r\n"), head_for(kServiceInfo.size()) + kServiceInfo);
  EXPECT_EQ(round_trip(port, R"({"id":9,"method":"chain_getBalance","params":[]})"),
            R"({"id":9,"jsonrpc":"2.0","result":null})");
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  holder.join();
  probing.join();
  waiting.join();
  // The probe's answer says the lock was released before it got it.
  EXPECT_EQ(probe_answer, R"({"id":1,"jsonrpc":"2.0","result":true})");
  EXPECT_EQ(info_answer, kInfoAnswer);
}

TEST(ServerLoad, ManyConcurrentClientsMixedWithMalformedOnes) {
  QuietListenerLogs quiet;
  TestChain chain;
  auto options = test_options();
  options.max_connections = 128;
  auto server = RpcServer::start(chain.shared(), 0, options);
  ASSERT_TRUE(server.has_value());
  const auto port = (*server)->port();

  constexpr int kThreads = 64;
  constexpr int kPerThread = 40;  // 2,560 requests
  const std::string block_request = R"({"id":2,"method":"orvo_getBlockByNumber","params":[0]})";
  const std::string block_answer = round_trip(port, block_request);
  ASSERT_TRUE(block_answer.starts_with(R"({"id":2,"jsonrpc":"2.0","result":{"block":)"));

  std::atomic<int> valid_sent{0}, valid_ok{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        switch ((t + i) % 6) {
          case 0:
            ++valid_sent;
            if (round_trip(port, kInfoRequest) == kInfoAnswer) ++valid_ok; else ++failures;
            break;
          case 1:
            ++valid_sent;
            if (body_of(round_trip(port, http_post(block_request))) == block_answer) ++valid_ok; else ++failures;
            break;
          case 2:
            if (round_trip(port, "\x16\x03\x01 junk") != kInvalid) ++failures;  // binary junk
            break;
          case 3: {
            TcpClient partial(port);  // half a head, then gone
            partial.send("POST / HTTP/1.1\r\nContent-Le");
            break;
          }
          case 4:
            if (round_trip(port, "{\"id\":1,\"method\":\"chain_getBalance\",\"params\":[7]}", true) !=
                R"({"id":1,"jsonrpc":"2.0","result":null})")
              ++failures;
            break;
          default:
            ++valid_sent;
            if (round_trip(port, {kInfoRequest.substr(0, 9), kInfoRequest.substr(9)}) == kInfoAnswer) ++valid_ok;
            else ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(valid_ok.load(), valid_sent.load());
  EXPECT_GT(valid_sent.load(), 1000);
  EXPECT_EQ(round_trip(port, kInfoRequest), kInfoAnswer);
}

}  // namespace
