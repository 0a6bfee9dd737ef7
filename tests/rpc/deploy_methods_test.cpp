// Contract and collection deployment over the real RPC server: derived
// addresses, the accounts and storage written, refusals, address collisions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/time.hpp"
#include "crypto/hash.hpp"
#include "crypto/hex.hpp"
#include "rpc/contract_node_fixture.hpp"
#include "rpc/contract_storage.hpp"

namespace {

using namespace orvo_contract_test;
namespace storage = orvochain_fullnode_wallet::rpc::contract_storage;
using orvochain_crypto::MultiHash;
using orvochain_crypto::to_hex;

constexpr const char* kGenesis = "0x0000000000000000000000000000000000000000";
constexpr const char* kFresh = "0x2222222222222222222222222222222222222222";

// Building through array_t makes a two-item list such as a string and a value always an array,
// never an object.
Json arr(std::initializer_list<Json> items) { return Json::array_t(items); }

// Dereferences without a check, so callers must pass valid hex.
std::vector<std::uint8_t> unhex(std::string_view hex) { return *orvochain_crypto::from_hex(hex); }

// Appends the raw characters with no length prefix, so neighbouring fields simply run together.
void append(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Keccak-256(from 20 bytes ‖ nonce LE ‖ Keccak-256(code)), last 20 bytes.
std::string expected_contract_address(std::string_view from_hex40, std::uint64_t nonce, std::string_view code_hex) {
  std::vector<std::uint8_t> buffer = unhex(from_hex40);
  // The nonce goes in as eight little-endian bytes, the same encoding as stored u64 values.
  append(buffer, storage::encode_u64(nonce));
  const auto code_digest = MultiHash::keccak256(unhex(code_hex));
  append(buffer, code_digest);
  const auto digest = MultiHash::keccak256(buffer);
  // The last twenty of the 32 digest bytes, after skipping twelve, form the address.
  return "0x" + to_hex(std::span(digest).subspan(12));
}

// Takes the chain lock only for this read, so it must not be called while the same thread holds
// that lock.
std::uint64_t nonce_of(ContractNode& node, std::string_view address) { return node.chain()->lock()->get_nonce(address); }

TEST(DeployContract, DerivesAddressWritesAccountAndStorage) {
  ContractNode node;
  ASSERT_EQ(nonce_of(node, kGenesis), 0u);
  const orvochain_core::u128 genesis_balance = node.chain()->lock()->state().get_account(kGenesis)->balance;

  // "0x" twice is stripped; upper-case digits decode; the sender spelled without "0x".
  Json r = node.call("orvo_deployContract", arr({std::string(kGenesis).substr(2), "0x0x6060AB", 1000, 21001}));
  // The sender is hashed without "0x", and the code as its decoded bytes, so lower case gives the
  // same bytes as the capitals sent.
  const std::string first = expected_contract_address(std::string(kGenesis).substr(2), 0, "6060ab");
  EXPECT_EQ(r, j(R"({"block_number":1,"contract_address":")" + first +
                 R"(","gas_used":10500,"transaction_hash":"0x0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20"})"));

  {
    // The braces release the lock before the next node.call, because the server needs the same
    // lock to answer.
    auto chain = node.chain()->lock();
    auto account = chain->state().get_account(first);
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->balance, 1000u);
    EXPECT_EQ(account->nonce, 0u);
    EXPECT_EQ(account->code_hash, to_hex(MultiHash::keccak256(unhex("6060ab"))));
    EXPECT_EQ(account->storage_root, std::string());
    EXPECT_EQ(chain->state().get_storage(first, "contract_type"), storage::text_bytes("ORV-20"));
    // The supply is stored as a u128 zero in sixteen bytes; the deployed value of 1000 goes to the
    // account balance instead.
    EXPECT_EQ(chain->state().get_storage(first, "token_supply"), storage::Bytes(16, 0));
    // The value is not taken from the sender; its nonce rises.
    EXPECT_EQ(chain->state().get_account(kGenesis)->balance, genesis_balance);
    EXPECT_EQ(chain->get_nonce(kGenesis), 1u);
  }

  // The same bytecode again uses the raised nonce: a new address.
  r = node.call("orvo_deployContract", arr({kGenesis, "6060ab", 0, 0}));
  // The second deploy uses nonce 1, so identical bytecode gets a different address. A gas limit of
  // 0 reports 0 gas used.
  EXPECT_EQ(r["contract_address"], expected_contract_address(std::string(kGenesis).substr(2), 1, "6060ab"));
  EXPECT_EQ(r["gas_used"], 0);
}

TEST(DeployContract, RefusesAnAddressThatHoldsAnAccount) {
  ContractNode node;
  // A sender without an account keeps nonce 0, so the same bytecode derives the same address.
  Json r = node.call("orvo_deployContract", arr({kFresh, "60", 5, 0}));
  // Defaulting to an empty string makes a reply without an address fail the next assert instead of
  // throwing.
  const std::string address = r.value("contract_address", std::string());
  ASSERT_EQ(address, expected_contract_address(std::string(kFresh).substr(2), 0, "60"));
  // The sender gets no account, so its nonce stays 0 and a repeat deploy derives the same address.
  EXPECT_FALSE(node.chain()->lock()->state().get_account(kFresh).has_value());
  {
    auto chain = node.chain()->lock();
    // Changes stored state at the new address. If the refused deploy rewrote the contract, the
    // snapshot comparison below would catch it.
    chain->state().set_storage(address, "token_supply", storage::encode_u128(77));
  }
  const orvochain_core::State before = node.chain()->lock()->state();
  r = node.call("orvo_deployContract", arr({kFresh, "60", 9, 0}));
  EXPECT_EQ(r, failure_value_json("Contract address already in use: " + address));
  EXPECT_TRUE(node.chain()->lock()->state() == before);
}

// Integer params accept only non-negative whole numbers up to the u64 maximum. Other types,
// negatives, floats, 2^64 and null all share one refusal text. "0x" is stripped repeatedly, so
// "0x0x" is empty, but "0X" is not stripped. One hex digit and three hex digits get different
// refusals. The from address is checked before the bytecode.
TEST(DeployContract, RefusalsComeBeforeAnyChange) {
  ContractNode node;
  const std::string missing = "Missing required parameters";
  struct Case {
    Json params;
    std::string error;
  };
  const Case cases[] = {
      {no_params(), "Invalid parameters"},
      {j(R"({"from":"x"})"), "Invalid parameters"},
      {arr({kGenesis, "60", 1}), missing},
      {arr({kGenesis, "60", "1", 1}), missing},
      {arr({kGenesis, "60", 1, -1}), missing},
      {arr({kGenesis, "60", 1.0, 1}), missing},
      {arr({kGenesis, "60", j("18446744073709551616"), 1}), missing},
      {arr({kGenesis, 60, 1, 1}), missing},
      {arr({nullptr, "60", 1, 1}), missing},
      {arr({kGenesis, "0x", 1, 1}), "Bytecode cannot be empty"},
      {arr({kGenesis, "0x0x", 1, 1}), "Bytecode cannot be empty"},
      {arr({kGenesis, "0X60", 1, 1}), "Invalid bytecode format: contains non-hex characters (0X60)"},
      {arr({kGenesis, "60 61", 1, 1}), "Invalid bytecode format: contains non-hex characters (60 61)"},
      {arr({kGenesis, "6é", 1, 1}), "Invalid bytecode format: contains non-hex characters (6é)"},
      {arr({kGenesis, "6", 1, 1}), "Bytecode must be at least 1 byte (2 hex characters)"},
      {arr({kGenesis, "abc", 1, 1}), "Invalid bytecode format: not valid hexadecimal"},
      {arr({"0x123", "abc", 1, 1}), "Invalid from address"},  // the address is checked before decoding
      {arr({"0x" + std::string(40, 'g'), "60", 1, 1}), "Invalid from address"},
      {arr({"", "60", 1, 1}), "Invalid from address"},
  };
  // Each refusal must leave state exactly as it was.
  const orvochain_core::State before = node.chain()->lock()->state();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params.is_discarded() ? "<none>" : c.params.dump());
    EXPECT_EQ(node.call("orvo_deployContract", c.params), failure_value_json(c.error));
  }
  EXPECT_TRUE(node.chain()->lock()->state() == before);
}

// An unsigned parameter takes no minus sign: "-0" is refused like -1 (the text
// is sent as written, since a parsed -0 would be written back as 0).
TEST(DeployContract, UnsignedParametersRefuseMinusZero) {
  ContractNode node;
  const std::string collection =
      node.call("orvo_deployNFTCollection", arr({kGenesis, "C", "S", 10}))["contract_address"].get<std::string>();
  struct Case {
    const char* name;
    std::string method;
    std::string params;  // JSON text
    std::string error;
  };
  // Each method has its own refusal text for the same fault.
  const Case cases[] = {
      {"deploy value", "orvo_deployContract", fmt::format(R"(["{}","60",-0,1])", kGenesis),
       "Missing required parameters"},
      {"max supply", "orvo_deployNFTCollection", fmt::format(R"(["{}","N","S",-0])", kFresh),
       "Missing required parameters (from, name, symbol, max_supply)"},
      {"token id", "orvo_mintNFT", fmt::format(R"(["{}",-0,"u","{}"])", collection, kGenesis),
       "Missing required parameters (collection, token_id, token_uri, owner)"},
  };
  const orvochain_core::State before = node.chain()->lock()->state();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The params are pasted in as raw text so that -0 reaches the server unparsed. The braces are
    // doubled because fmt treats them as its own.
    const std::string request =
        fmt::format(R"({{"id":1,"jsonrpc":"2.0","method":"{}","params":{}}})", c.method, c.params);
    // Sent straight over TCP rather than through call(), which would send parsed Json.
    auto reply = orvochain_core::parse_json(tcp_exchange(node.port(), request));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["result"], failure_value_json(c.error));
  }
  EXPECT_TRUE(node.chain()->lock()->state() == before);
}

TEST(DeployNftCollection, DerivesAddressAndHashesFromTheClock) {
  ContractNode node;
  const std::string from_as_sent = "0x0x0000000000000000000000000000000000000000";  // normalises to the genesis
  const std::string name = " Ünï \"q\" \\ ";
  const std::string symbol = "S\tY";
  // t0 and t1 bracket the server's clock reading, so the loop below tries every whole second the
  // server could have used.
  const std::int64_t t0 = orvochain_core::UtcTime::now().unix_seconds();
  Json r = node.call("orvo_deployNFTCollection", arr({from_as_sent, name, symbol, 18446744073709551615ULL}));
  const std::int64_t t1 = orvochain_core::UtcTime::now().unix_seconds();
  ASSERT_EQ(r.value("success", false), true) << r.dump();
  EXPECT_EQ(r["block_number"], 1);
  EXPECT_EQ(r["max_supply"], 18446744073709551615ULL);
  EXPECT_EQ(r["name"], name);
  EXPECT_EQ(r["symbol"], symbol);
  const std::string address = r["contract_address"].get<std::string>();
  const std::string tx_hash = r["transaction_hash"].get<std::string>();

  bool address_matched = false;
  bool hash_matched = false;
  for (std::int64_t t = t0; t <= t1; ++t) {
    // The address is the SHA-256 of the normalised sender bytes, nonce 0 as eight bytes, name,
    // symbol and decimal seconds, keeping the first twenty bytes. Contract deploys instead use
    // Keccak and keep the last twenty.
    std::vector<std::uint8_t> buffer = unhex(std::string(kGenesis).substr(2));
    append(buffer, storage::encode_u64(0));
    append(buffer, name);
    append(buffer, symbol);
    append(buffer, std::to_string(t));
    const auto digest = MultiHash::sha256(buffer);
    address_matched |= address == "0x" + to_hex(std::span(digest).first(20));

    // The transaction hash instead uses texts as sent: the sender with its double "0x" and the
    // address with its "0x". max_supply is added as eight little-endian bytes.
    std::vector<std::uint8_t> tx;
    append(tx, from_as_sent);  // the sender exactly as sent
    append(tx, address);
    append(tx, name);
    append(tx, symbol);
    append(tx, storage::encode_u64(18446744073709551615ULL));
    append(tx, std::to_string(t));
    hash_matched |= tx_hash == "0x" + to_hex(MultiHash::sha256(tx));
  }
  EXPECT_TRUE(address_matched) << address;
  EXPECT_TRUE(hash_matched) << tx_hash;

  auto chain = node.chain()->lock();
  auto account = chain->state().get_account(address);
  ASSERT_TRUE(account.has_value());
  EXPECT_EQ(account->balance, 0u);
  // The code hash covers the name, symbol and max supply joined with colons after "ORV721:".
  EXPECT_EQ(account->code_hash,
            to_hex(MultiHash::keccak256("ORV721:" + name + ":" + symbol + ":18446744073709551615")));
  // The owner is stored as sent, not in its normalised form.
  EXPECT_EQ(chain->state().get_storage(address, "owner"), storage::text_bytes(from_as_sent));
  EXPECT_EQ(chain->state().get_storage(address, "name"), storage::text_bytes(name));
  EXPECT_EQ(chain->state().get_storage(address, "symbol"), storage::text_bytes(symbol));
  // Eight 0xff bytes are the u64 maximum in little-endian; the total supply starts at zero.
  EXPECT_EQ(chain->state().get_storage(address, "max_supply"), storage::Bytes(8, 0xff));
  EXPECT_EQ(chain->state().get_storage(address, "total_supply"), storage::Bytes(8, 0));
  // The double-"0x" sender raised the nonce of the normalised address.
  EXPECT_EQ(chain->get_nonce(kGenesis), 1u);
}

TEST(DeployNftCollection, RefusalsAndCollisions) {
  ContractNode node;
  const std::string missing = "Missing required parameters (from, name, symbol, max_supply)";
  struct Case {
    Json params;
    std::string error;
  };
  // Names and symbols made only of Unicode White_Space, such as ideographic, no-break or line
  // separator spaces, count as empty. A capital "0X" or 41 hex digits fail the address format
  // check.
  const Case cases[] = {
      {j("5"), "Invalid parameters"},
      {arr({kFresh, "N", "S"}), missing},
      {arr({kFresh, "N", "S", "10"}), missing},
      {arr({kFresh, "N", 5, 10}), missing},
      {arr({kFresh, "N", "S", -10}), missing},
      {arr({kFresh, "", "S", 10}), "Collection name cannot be empty"},
      {arr({kFresh, " \t\u3000\u00a0", "S", 10}), "Collection name cannot be empty"},
      {arr({kFresh, "N", "\u2028", 10}), "Collection symbol cannot be empty"},
      {arr({kFresh, "N", "S", 0}), "Max supply must be greater than 0"},
      {arr({"0X2222222222222222222222222222222222222222", "N", "S", 1}), "Invalid from address format"},
      {arr({"0x22222222222222222222222222222222222222222", "N", "S", 1}), "Invalid from address format"},
  };
  const orvochain_core::State before = node.chain()->lock()->state();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params.dump());
    EXPECT_EQ(node.call("orvo_deployNFTCollection", c.params), failure_value_json(c.error));
  }
  EXPECT_TRUE(node.chain()->lock()->state() == before);

  // Same sender (no account: nonce stays 0), name and symbol within one second
  // derive the same address: the second is refused and changes nothing. Retry
  // under a new name when a second boundary split the pair (the old name's
  // second deployment may share the next attempt's second).
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string name = "Twin" + std::to_string(attempt);
    Json first = node.call("orvo_deployNFTCollection", arr({kFresh, name, "TW", 3}));
    ASSERT_EQ(first.value("success", false), true);
    const orvochain_core::State after_first = node.chain()->lock()->state();
    Json second = node.call("orvo_deployNFTCollection", arr({kFresh, name, "TW", 3}));
    // Success here means the two calls fell in different seconds, so try again.
    if (second.value("success", false)) continue;
    EXPECT_EQ(second, failure_value_json("Collection address already in use: " +
                                         first["contract_address"].get<std::string>()));
    // The refused twin changes nothing, not even the nonce.
    EXPECT_TRUE(node.chain()->lock()->state() == after_first);
    return;
  }
  // Five attempts all split across second boundaries, so the collision was never exercised.
  FAIL() << "never deployed twice within one second";
}

}  // namespace
