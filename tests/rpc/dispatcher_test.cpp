/*
 * Drives the single-request JSON-RPC entry point against a fresh test chain and checks the exact
 * answer text. Each Dispatcher test sends raw request text through process, which forwards it with
 * the fixture chain's shared handle. Every expected string therefore fixes both the parsing rules
 * and the canonical output, whose object keys come out sorted. Other tests pass a hand-built
 * MethodTable or the default one. They show that handler exceptions become failure values, that
 * the request context reaches handlers, and that a cached block result is handed out by pointer
 * rather than rebuilt for each answer.
 */
#include "rpc/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "rpc/method_table.hpp"
#include "rpc/methods.hpp"
#include "rpc_test_support.hpp"

namespace {

using namespace orvo_rpc_test;
using orvochain_fullnode_wallet::rpc::MethodTable;
using orvochain_fullnode_wallet::rpc::process_rpc_request;
using orvochain_fullnode_wallet::rpc::RequestContext;
using orvochain_fullnode_wallet::rpc::RpcCall;

// The one refusal answer: JSON-RPC's Invalid Request error with a null id, since a refused request
// gives no id to echo.
const std::string kInvalid = R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})";

class Dispatcher : public ::testing::Test {
 protected:
  // Sends the text with nothing but the chain handle; tests that need their own context or method
  // table call process_rpc_request with four arguments instead.
  std::string process(std::string_view text) { return process_rpc_request(text, chain_.shared()); }
  // Each test gets its own chain, on which chain_getHeight answers 0, the result most cases below
  // expect.
  TestChain chain_;
};

TEST_F(Dispatcher, RefusesEverythingThatIsNotOneRequestObject) {
  // 129 opening brackets, one level past the 128 that still parse; they are closed at the check
  // below.
  const std::string deep(129, '[');
  const char* cases[] = {
      "",
      "not json",
      "GE",
      R"([{"jsonrpc":"2.0","id":1,"method":"chain_getHeight"}])",  // a batch
      R"({"id":7,"params":[]})",                                  // no method
      R"({"id":7,"method":42})",                                  // method not a string
      R"({"id":7,"method":null})",
      R"("chain_getHeight")",
      R"({"id":1,"method":"chain_getHeight"}x)",  // trailing characters
      R"({"id":1,"method":"chain_getHeight"} {})",
      R"({"id":1,"method":"chain_getHeight")",    // cut short
  };
  // Every case yields the same text, with a null id even where the request carried one.
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(process(text), kInvalid);
  }
  EXPECT_EQ(process(deep + std::string(129, ']')), kInvalid);
  // Only white space may follow the value: a NUL byte ends nothing.
  const std::string request = R"({"id":1,"method":"chain_getHeight"})";
  // A NUL byte is not white space, so both the NUL followed by garbage and the lone trailing NUL
  // leave something after the value.
  EXPECT_EQ(process(request + '\0' + "garbage"), kInvalid);
  EXPECT_EQ(process(request + '\0'), kInvalid);
  EXPECT_EQ(process("\xEF\xBB\xBF" + request), kInvalid);  // nor may a byte-order mark lead it
  // Exactly 128 levels still parse (and, not being an object, are refused for that reason only).
  std::string nested_ok = R"({"id":1,"method":"chain_getHeight","params":)" + std::string(127, '[') +
                          std::string(127, ']') + "}";
  // The outer object plus 127 arrays make 128 levels; the request is accepted and chain_getHeight
  // ignores the deep params, answering 0.
  EXPECT_EQ(process(nested_ok), R"({"id":1,"jsonrpc":"2.0","result":0})");
}

TEST_F(Dispatcher, EchoesTheIdExactly) {
  struct Case {
    const char* request;
    const char* want;
  };
  // A missing id echoes as null; string, negative and oversized integer ids come back as written,
  // the last one far beyond any 64-bit integer.
  const Case cases[] = {
      {R"({"method":"chain_getHeight"})", R"({"id":null,"jsonrpc":"2.0","result":0})"},
      {R"({"id":"abc","method":"chain_getHeight"})", R"({"id":"abc","jsonrpc":"2.0","result":0})"},
      {R"({"id":-5,"method":"chain_getHeight"})", R"({"id":-5,"jsonrpc":"2.0","result":0})"},
      {R"({"id":340282366920938463463374607431768211455,"method":"chain_getHeight"})",
       R"({"id":340282366920938463463374607431768211455,"jsonrpc":"2.0","result":0})"},
      // Keys inside an echoed object come out sorted, like every object of the answer.
      {R"({"id":{"z":1,"a":[true,null]},"method":"chain_getHeight"})",
       R"({"id":{"a":[true,null],"z":1},"jsonrpc":"2.0","result":0})"},
      // Request white space around the value is allowed; the jsonrpc member is not checked.
      {"\n\t {\"jsonrpc\":\"1.0\",\"id\":2,\"method\":\"chain_getHeight\"} \r\n\t",
       R"({"id":2,"jsonrpc":"2.0","result":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(process(c.request), c.want);
  }
}

TEST_F(Dispatcher, UnknownMethodsAnswerANullResult) {
  // An unknown name is not a JSON-RPC error: the id is echoed with a null result.
  EXPECT_EQ(process(R"({"id":3,"method":"orvo_noSuchMethod","params":[1]})"), R"({"id":3,"jsonrpc":"2.0","result":null})");
  // Names are matched byte for byte.
  EXPECT_EQ(process(R"({"id":3,"method":"chain_getheight"})"), R"({"id":3,"jsonrpc":"2.0","result":null})");
  // A leading blank makes a different name, so names are not trimmed before lookup.
  EXPECT_EQ(process(R"({"id":3,"method":" chain_getHeight"})"), R"({"id":3,"jsonrpc":"2.0","result":null})");
}

TEST_F(Dispatcher, NoParameterMethodsIgnoreParams) {
  // Absent params, a number, an object and a non-empty array all give the same answer.
  for (const char* params : {"", R"(,"params":5)", R"(,"params":{"a":1})", R"(,"params":[1,2,3])"}) {
    SCOPED_TRACE(params);
    EXPECT_EQ(process(std::string(R"({"id":1,"method":"chain_getHeight")") + params + "}"),
              R"({"id":1,"jsonrpc":"2.0","result":0})");
  }
}

TEST_F(Dispatcher, ParameterFailuresDoNotWaitForTheChainLock) {
  // held keeps the chain lock until the test ends, so any handler that tried to lock the chain
  // would block.
  auto held = chain_.lock();  // as if a long sync held the chain store
  // Runs on its own thread so the test thread can bound its wait instead of blocking itself.
  auto answer = std::async(std::launch::async, [&] {
    return process(R"({"id":1,"method":"chain_getBalance","params":[]})");
  });
  // Being ready within ten seconds shows that the empty-params refusal was made without taking the
  // lock.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // A parameter failure here is a null result, not an error object.
  EXPECT_EQ(answer.get(), R"({"id":1,"jsonrpc":"2.0","result":null})");
}

TEST_F(Dispatcher, AHandlerThatThrowsYieldsAFailureValue) {
  MethodTable table;
  // The dispatcher catches the exception; the id is still echoed and the result holds an error
  // member instead of the handler's value.
  table.add("boom", [](const RpcCall&) -> orvochain_core::Json { throw std::runtime_error("bug"); });
  // Reflects the request context back, so the test can see which context reached the handler.
  table.add("ctx", [](const RpcCall& call) {
    orvochain_core::Json r = orvochain_core::Json::object();
    r["loopback"] = call.context.loopback;
    r["origin"] = call.context.has_origin;
    return r;
  });
  EXPECT_EQ(process_rpc_request(R"({"id":1,"method":"boom"})", chain_.shared(), {}, table),
            R"({"id":1,"jsonrpc":"2.0","result":{"error":"Internal error"}})");
  // With both context flags set, both come out true, confirming that the context passed in is the
  // one RpcCall carries.
  EXPECT_EQ(process_rpc_request(R"({"id":1,"method":"ctx"})", chain_.shared(), RequestContext{true, true}, table),
            R"({"id":1,"jsonrpc":"2.0","result":{"loopback":true,"origin":true}})");
}

// The listener's answers carry a cached block result by reference: every
// connection sending the block points at the cache's one buffer.
TEST_F(Dispatcher, ACachedBlockResultIsSharedNotCopied) {
  using orvochain_fullnode_wallet::rpc::default_method_table;
  using orvochain_fullnode_wallet::rpc::process_rpc_answer;
  const std::string first_request = R"({"id":7,"method":"orvo_getBlockByNumber","params":[0]})";
  // process_rpc_answer returns the answer in pieces, with the result held behind a shared pointer
  // rather than copied into one string.
  const auto first = process_rpc_answer(first_request, chain_.shared(), {}, default_method_table());
  const auto second = process_rpc_answer(R"({"id":"x","method":"orvo_getBlockByNumber","params":[0]})",
                                         chain_.shared(), {}, default_method_table());
  ASSERT_NE(first.shared(), nullptr);
  // Different ids asking for the same block: both answers point at one cached buffer.
  EXPECT_EQ(first.shared().get(), second.shared().get());
  // Flattened, the piecewise answer equals the plain string answer to the same request.
  EXPECT_EQ(first.str(), process(first_request));
  // The envelope wraps the shared result: the id prefix, the cached text, then a closing brace.
  EXPECT_EQ(second.str(), R"({"id":"x","jsonrpc":"2.0","result":)" + *first.shared() + "}");
}

TEST(MethodTableContents, ServesTheQueryMethods) {
  // Checks only that each name resolves; other methods may also be registered.
  const auto& table = orvochain_fullnode_wallet::rpc::default_method_table();
  for (const char* name :
       {"orvo_getBlockchainInfo", "orvo_getBlockByNumber", "chain_getHeight", "chain_getBlocks", "chain_getBalance",
        "orvo_getBalance", "orvo_getTransactionCount", "orvo_getTransactionConfirmation",
        "orvo_getPendingTransactions", "orvo_getConfirmedTransactions", "orvo_isContractAddress",
        "orvo_getContractCode", "orvo_getContractInfo", "orvo_getDeployedContracts",
        "orvo_verifyContractOwnership"}) {
    EXPECT_NE(table.find(name), nullptr) << name;
  }
}

}  // namespace
