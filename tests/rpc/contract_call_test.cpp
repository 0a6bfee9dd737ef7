// The contract-call interpreter over the real RPC server: a table of calls
// run in order against one node, each with the result it must give.
#include <gtest/gtest.h>

#include <string>

#include "rpc/contract_node_fixture.hpp"
#include "rpc/contract_storage.hpp"

namespace {

using namespace orvo_contract_test;
namespace storage = orvochain_fullnode_wallet::rpc::contract_storage;

// The genesis account's address; deploys are paid from it, and its balance must stay the same when
// contract transfers run.
constexpr const char* kGenesis = "0x0000000000000000000000000000000000000000";
// An address with no account; the interpreter still keeps a store for it, but the transfer test
// shows it never gains an account.
constexpr const char* kPlain = "0x3333333333333333333333333333333333333333";
// The same digits with an upper-case prefix, which the interpreter treats as a store of its own.
constexpr const char* kPlainUpper = "0X3333333333333333333333333333333333333333";

// Builds a JSON array from the listed items in order.
Json arr(std::initializer_list<Json> items) { return Json::array_t(items); }

// Sends the four params in the order the method reads them: contract address, method, argument
// text, value; the value defaults to 0.
Json contract_call(ContractNode& node, std::string_view contract, Json method, std::string_view text, Json value = 0) {
  return node.call("orvo_callContract", arr({std::string(contract), std::move(method), std::string(text), std::move(value)}));
}

// One row of a call table: a note for failure output, the call to make, and its expected result.
struct Step {
  const char* note;
  std::string contract;
  Json method;
  std::string text;
  // Compared after parsing, so key order and spacing in this text do not matter.
  std::string want;  // the whole expected result, as JSON text
};

// Runs the rows in order against one node, so each row sees every store change left by the rows
// before it.
void run_steps(ContractNode& node, const std::vector<Step>& steps) {
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.note) + ": " + s.method.dump() + " '" + s.text + "'");
    EXPECT_EQ(contract_call(node, s.contract, s.method, s.text), j(s.want));
  }
}

// The failure text is placed between quotes as it stands, so it must hold no quote or backslash
// for the result to stay valid JSON.
std::string failure(std::string_view text) { return R"({"error":")" + std::string(text) + R"(","success":false})"; }

// Drives key-value storage, token supply, NFT records, batch mints and the lottery counters
// through one ordered table, then checks the stored records directly.
TEST(ContractCall, StorageMintAndLotteryTable) {
  ContractNode node;
  // An NFT collection deployed from the genesis account; on its address a two-item mint writes an
  // NFT record, while a one-item mint is refused.
  Json deployed = node.call("orvo_deployNFTCollection", arr({kGenesis, "Cats", "CAT", 100}));
  const std::string collection = deployed["contract_address"].get<std::string>();
  // 2^128 - 1 as decimal text, the largest supply the interpreter accepts.
  const std::string u128_max = "340282366920938463463374607431768211455";

  // Rows rely on earlier ones: supply goes 5, then 12, and "-7" adds 0; token_supply is then set
  // to "abc", which counts as 0, so minting 2^128 - 1 gives exactly that and one more overflows.
  // NFT counts go 1, 2, then 10002 after 10000 more; total_nfts is then set to 4294967295, so both
  // mints overflow. 4294967295 tickets cost 429496729500, 100 each, after which one more
  // overflows; "many" as the counter then counts as no tickets.
  const std::vector<Step> steps = {
      {"get needs a key", kPlain, "get", "", failure("Missing key parameter for get")},
      {"get of a blank key", kPlain, "get", " ",
       R"({"key":"","message":"Retrieved value for key: ","method":"get","success":true,"value":""})"},
      {"set trims items", kPlain, "set", "a, b c ,d",
       R"({"key":"a","message":"Successfully set a = b c","method":"set","success":true,"value":"b c"})"},
      {"get reads it back", kPlain, "get", " a ",
       R"({"key":"a","message":"Retrieved value for key: a","method":"get","success":true,"value":"b c"})"},
      {"another spelling is another store", kPlainUpper, "get", "a",
       R"({"key":"a","message":"Retrieved value for key: a","method":"get","success":true,"value":""})"},
      {"set needs two items", kPlain, "set", "a", failure("Missing key or value parameter for set")},
      {"quotes and non-ASCII are kept", kPlain, "set", "k\"\\é, v\"\\🎨",
       R"({"key":"k\"\\é","message":"Successfully set k\"\\é = v\"\\🎨","method":"set","success":true,"value":"v\"\\🎨"})"},
      {"mint needs an item", kPlain, "mint", "", failure("Missing parameters for mint")},
      {"supply mint on a fresh store", kPlain, "mint", "5",
       R"J({"amount":5,"message":"Successfully minted 5 Custom Token tokens (Total Supply: 5)","method":"mint","success":true,"token_name":"Custom Token","token_supply":5})J"},
      {"plus sign", kPlain, "mint", "+7",
       R"J({"amount":7,"message":"Successfully minted 7 Custom Token tokens (Total Supply: 12)","method":"mint","success":true,"token_name":"Custom Token","token_supply":12})J"},
      {"not a number adds 0", kPlain, "mint", "-7",
       R"J({"amount":0,"message":"Successfully minted 0 Custom Token tokens (Total Supply: 12)","method":"mint","success":true,"token_name":"Custom Token","token_supply":12})J"},
      {"a short stored supply counts as 0", kPlain, "set", "token_supply, abc",
       R"({"key":"token_supply","message":"Successfully set token_supply = abc","method":"set","success":true,"value":"abc"})"},
      {"named token, 128-bit amount", kPlain, "set", "name, Gold",
       R"({"key":"name","message":"Successfully set name = Gold","method":"set","success":true,"value":"Gold"})"},
      {"supply up to 2^128 - 1", kPlain, "mint", u128_max,
       R"({"amount":)" + u128_max + R"(,"message":"Successfully minted )" + u128_max + " Gold tokens (Total Supply: " +
           u128_max + R"J()","method":"mint","success":true,"token_name":"Gold","token_supply":)J" + u128_max + "}"},
      {"supply overflow is refused", kPlain, "mint", "1",
       failure("Token supply overflow: the supply would exceed 2^128 - 1")},
      {"no supply mint on a collection", collection, "mint", "5",
       failure("Cannot mint tokens on an ORV-721 NFT contract. Use orvo_mintNFT instead.")},
      {"NFT record on a collection", collection, "mint", "5, cat",
       R"({"message":"Successfully minted NFT with ID 5","metadata":"cat","method":"mint","success":true,"token_id":"5","total_nfts":1})"},
      {"same id again replaces it", collection, "mint", "5,dog",
       R"({"message":"Successfully minted NFT with ID 5","metadata":"dog","method":"mint","success":true,"token_id":"5","total_nfts":2})"},
      {"metadata with quotes", collection, "mint", "q\"1, a\"b\\c",
       R"({"message":"Successfully minted NFT with ID q\"1","metadata":"a\"b\\c","method":"mint","success":true,"token_id":"q\"1","total_nfts":3})"},
      {"batch amount 0 refused", kPlain, "batchMint", "10, 0, x", failure("Batch mint amount must be between 1 and 10000")},
      {"batch amount above the bound", kPlain, "batchMint", "0, 10001, x",
       failure("Batch mint amount must be between 1 and 10000")},
      {"batch past the id range", kPlain, "batchMint", "4294967295, 2, x", failure("Token ids would exceed 4294967295")},
      {"batch needs three items", kPlain, "batchMint", "1,2", failure("Missing parameters for batchMint (start_token_id, amount, metadata)")},
      {"defaults: start 0, amount 1", kPlain, "batchMint", "x, y, z",
       R"J({"amount":1,"end_token_id":0,"message":"Successfully minted 1 NFTs (IDs 0 to 0)","method":"batchMint","start_token_id":0,"success":true,"total_nfts":1})J"},
      {"the last id", kPlain, "batchMint", "4294967295, 1, m",
       R"J({"amount":1,"end_token_id":4294967295,"message":"Successfully minted 1 NFTs (IDs 4294967295 to 4294967295)","method":"batchMint","start_token_id":4294967295,"success":true,"total_nfts":2})J"},
      {"the full bound", kPlain, "batchMint", "+100, 10000, m",
       R"J({"amount":10000,"end_token_id":10099,"message":"Successfully minted 10000 NFTs (IDs 100 to 10099)","method":"batchMint","start_token_id":100,"success":true,"total_nfts":10002})J"},
      {"counter near its limit", kPlain, "set", "total_nfts,4294967295",
       R"({"key":"total_nfts","message":"Successfully set total_nfts = 4294967295","method":"set","success":true,"value":"4294967295"})"},
      {"counter overflow refused", kPlain, "mint", "1, m", failure("NFT counter overflow: total_nfts would exceed 4294967295")},
      {"batch counter overflow refused", kPlain, "batchMint", "1, 1, m",
       failure("NFT counter overflow: total_nfts would exceed 4294967295")},
      {"no tickets yet", kPlain, "drawWinner", "", failure("No tickets have been purchased yet")},
      {"tickets that are no number", kPlain, "buyTickets", "abc",
       R"({"cost":0,"message":"Successfully bought 0 lottery tickets","method":"buyTickets","success":true,"tickets":0,"total_tickets":0})"},
      {"still no tickets", kPlain, "drawWinner", "", failure("No tickets have been purchased yet")},
      {"buyTickets needs a count", kPlain, "buyTickets", "", failure("Missing ticket count parameter for buyTickets")},
      {"max tickets", kPlain, "buyTickets", "4294967295",
       R"({"cost":429496729500,"message":"Successfully bought 4294967295 lottery tickets","method":"buyTickets","success":true,"tickets":4294967295,"total_tickets":4294967295})"},
      {"ticket overflow refused", kPlain, "buyTickets", "1", failure("Ticket counter overflow: total_tickets would exceed 4294967295")},
      {"a word as counter", kPlain, "set", "total_tickets, many",
       R"({"key":"total_tickets","message":"Successfully set total_tickets = many","method":"set","success":true,"value":"many"})"},
      {"a word counts as none", kPlain, "drawWinner", "", failure("No tickets have been purchased yet")},
      {"names are case-sensitive", kPlain, "GET", "a", failure("Unknown method: GET")},
      {"a method that is no text", kPlain, 5, "a", failure("Unknown method: ")},
  };
  // Stops at no failing row; every row reports on its own under its trace line.
  run_steps(node, steps);

  // The interpreter's records are proper JSON, whatever the items held.
  EXPECT_EQ(node.storage_text(collection, "nft_5"), R"({"id":"5","metadata":"dog","owner":")" + collection + R"("})");
  // The key holds a quote; value_or("") turns a missing record into a parse failure rather than a
  // throw.
  auto quoted = orvochain_core::parse_json(node.storage_text(collection, "nft_q\"1").value_or(""));
  ASSERT_TRUE(quoted.has_value());
  EXPECT_EQ((*quoted)["metadata"], "a\"b\\c");
  // A batch-minted record stores its id as a number, while a two-item mint on the collection
  // stores it as text.
  EXPECT_EQ(node.storage_text(kPlain, "nft_4294967295"), R"({"id":4294967295,"metadata":"m","owner":")" +
                                                             std::string(kPlain) + R"("})");
  // From the "x, y, z" row: the start id read as 0, the amount as 1, and z became the metadata.
  EXPECT_EQ(node.storage_text(kPlain, "nft_0"), R"({"id":0,"metadata":"z","owner":")" + std::string(kPlain) + R"("})");
  // That batch wrote only id 0, and the larger batch began at 100, so id 1 was never written.
  EXPECT_FALSE(node.storage(kPlain, "nft_1").has_value());
  // The supply is stored as the encoded 128-bit value, not as text, and the refused overflow left
  // it at the maximum.
  EXPECT_EQ(node.storage(kPlain, "token_supply"), storage::encode_u128(orvochain_core::kU128Max));
  // The refused mints wrote nothing, so the counter keeps the value the set row gave it.
  EXPECT_EQ(node.storage_text(kPlain, "total_nfts"), "4294967295");
  // The interpreter's record transfers like a minted one: the contract owns it.
  Json moved = node.call("orvo_transferNFT", arr({collection, collection, kGenesis, 5}));
  EXPECT_EQ(moved.value("success", false), true) << moved.dump();
  // Only the owner changes; id and metadata stay as the interpreter wrote them.
  EXPECT_EQ(node.storage_text(collection, "nft_5"), R"({"id":"5","metadata":"dog","owner":")" + std::string(kGenesis) + R"("})");

  // A drawn ticket lies within the sold range.
  EXPECT_EQ(contract_call(node, kPlain, "buyTickets", "3")["total_tickets"], 3);
  // total_tickets was left as "many", which counts as 0, so three bought tickets make exactly 3.
  Json drawn = contract_call(node, kPlain, "drawWinner", "");
  EXPECT_EQ(drawn["success"], true);
  EXPECT_EQ(drawn["total_tickets"], 3);
  // The winning ticket is numbered from 0, so with 3 tickets it is 0, 1 or 2.
  EXPECT_LT(drawn["winning_ticket"].get<std::uint64_t>(), 3u);
  EXPECT_EQ(drawn["message"], "Lottery winner drawn: ticket #" + std::to_string(drawn["winning_ticket"].get<std::uint64_t>()));
}

// A contract can send only from its own balance, to any text as a recipient; calls on a plain or
// missing account are refused.
TEST(ContractCall, TransferSpendsOnlyAContractsBalance) {
  ContractNode node;
  // Deployed from the genesis account with 1000 units given to the contract: after 400 go out, 601
  // is too much and 600 is not.
  Json deployed = node.call("orvo_deployContract", arr({kGenesis, "6060", 1000, 0}));
  const std::string contract = deployed["contract_address"].get<std::string>();
  // Read after the deploy, so the check at the end shows that no transfer step moved any of the
  // genesis balance.
  const orvochain_core::u128 genesis_balance = node.chain()->lock()->state().get_balance(kGenesis);

  // Steps run in order on the same contract, so its balance falls from 1000 to 600 and stays
  // there.
  const std::vector<Step> steps = {
      {"needs two items", contract, "transfer", "x", failure("Missing recipient or amount parameter for transfer")},
      {"to any text", contract, "transfer", "not-an-address, 400",
       R"({"amount":400,"message":"Successfully transferred 400 ORVO to not-an-address","method":"transfer","recipient":"not-an-address","success":true})"},
      {"above the balance", contract, "transfer", "x, 601", failure("Insufficient balance in contract")},
      {"to itself", contract, "transfer", contract + ", 600",
       R"({"amount":600,"message":"Successfully transferred 600 ORVO to )" + contract + R"(","method":"transfer","recipient":")" +
           contract + R"(","success":true})"},
      {"a plain account is refused", kGenesis, "transfer", std::string(kPlain) + ", 1",
       failure("Transfer refused: " + std::string(kGenesis) + " is not a contract account")},
      {"no account is refused", kPlain, "transfer", "x, 0",
       failure("Transfer refused: " + std::string(kPlain) + " is not a contract account")},
      {"the contract in capitals is no account", "0x" + [&] {
         // Only the hex digits are upper-cased; the lower-case 0x prefix is put back in front of
         // them.
         std::string s = contract.substr(2);
         for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         return s;
       }(),
       "transfer", "x, 1", ""},
  };
  // A row with an empty expected text only has to fail; its error message is not pinned down.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.note);
    Json r = contract_call(node, s.contract, s.method, s.text);
    if (s.want.empty()) {
      EXPECT_EQ(r["success"], false);
    } else {
      // Every other row must match its whole expected result.
      EXPECT_EQ(r, j(s.want));
    }
  }
  auto chain = node.chain()->lock();
  const auto& state = chain->state();
  // The transfer to itself succeeded without changing the balance, so 1000 - 400 leaves 600.
  EXPECT_EQ(state.get_account(contract)->balance, 600u);
  EXPECT_EQ(state.get_account(contract)->nonce, 2u);  // one per transfer, the one to itself included
  // A transfer to any text creates an account under that text holding the amount.
  EXPECT_EQ(state.get_account("not-an-address")->balance, 400u);
  EXPECT_EQ(state.get_account(kGenesis)->balance, genesis_balance);
  // The refused transfer from this address left it without an account.
  EXPECT_FALSE(state.get_account(kPlain).has_value());
}

// Checks how the method reads its params list: its shape, the type of each item, and a null
// address.
TEST(ContractCall, ParameterShapes) {
  ContractNode node;
  // params missing or not an array: null; fewer than four: an error without "success".
  EXPECT_EQ(node.call("orvo_callContract", no_params()), Json(nullptr));
  // An object is not a list, so the answer is null, as with no params.
  EXPECT_EQ(node.call("orvo_callContract", j(R"({"a":1})")), Json(nullptr));
  // Three items fail as an error value of its own kind, without the success member an interpreter
  // call has.
  EXPECT_EQ(node.call("orvo_callContract", arr({kPlain, "get", "a"})),
            failure_value_json("Invalid parameters. Expected: contract_address, method, params, value"));
  // Items of another type read as empty texts or 0; extra items are ignored.
  EXPECT_EQ(node.call("orvo_callContract", arr({kPlain, "set", 5, "x"})),
            j(failure("Missing key or value parameter for set")));
  // The value item can be a float, text, negative, an integer above 64 bits or null, and the set
  // still succeeds; the fifth item is ignored.
  for (Json value : {Json(5.0), Json("5"), Json(-1), j("18446744073709551616"), Json(nullptr)}) {
    Json r = node.call("orvo_callContract", arr({kPlain, "set", "k, v", value, "extra"}));
    EXPECT_EQ(r["success"], true) << value.dump();
  }
  // A null address reads as empty text, and get on that store finds no value.
  EXPECT_EQ(node.call("orvo_callContract", arr({nullptr, "get", "k", 0}))["value"], "");
  // The get did not create any store under the empty address.
  EXPECT_EQ(node.storage_text("", "k"), std::nullopt);
  // The loop's set calls wrote k = v into the store of the plain address.
  EXPECT_EQ(node.storage_text(kPlain, "k"), "v");
}

}  // namespace
