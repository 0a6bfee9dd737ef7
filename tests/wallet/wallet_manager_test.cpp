/*
 * Exercises WalletManager against a real wallets folder prepared by the WalletStoreTest fixture:
 * start-up, creation, import, signing, default marks and key unlocking. Each test opens a store
 * with open_ok or open, often under a master password. It then checks both the in-memory view
 * (get_wallets, default_wallet, get_private_key) and the files on disk, read back with
 * decode_wallet_file. Several tests block a write by putting a non-empty folder where a wallet
 * file must go, or make the random source fail, and then require memory and disk to be as before.
 * Captured standard output and error are searched for the expected messages and for any trace of a
 * key or the password.
 */
#include "wallet/wallet_manager.hpp"

// The test replaces the random source through OpenSSL's older interface.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/transaction.hpp"
#include "folder_creation_modes.hpp"
#include "support/scoped_log_filter.hpp"
#include "wallet/wallet_file.hpp"
#include "wallet_test_fixture.hpp"

namespace {

using namespace wallet_test;
using orvochain_crypto::Address;

constexpr const char* kPassword = "test-master-password";
// Used below as a 64-digit key that import must refuse with "Invalid private key".
const std::string kGroupOrder = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";

std::string wallet_json(const std::string& name, const std::string& address, bool is_default,
                        const std::string& extra = "") {
  // Writes a compact record with balance 0. The name and address are pasted in unescaped, and
  // extra goes just before the closing brace, so it must start with a comma. For example,
  // wallet_json("a", "x", true) gives {"name":"a","address":"x","balance":0,"is_default":true}.
  return "{\"name\":\"" + name + "\",\"address\":\"" + address + "\",\"balance\":0,\"is_default\":" +
         (is_default ? "true" : "false") + extra + "}";
}

// For example, hex_address('a') is "0x" followed by forty 'a' characters.
std::string hex_address(char c) { return "0x" + std::string(40, c); }

class WalletManagerTest : public WalletStoreTest {};

TEST_F(WalletManagerTest, FirstStartMakesTheFolderAndLoadsNothing) {
  ::testing::internal::CaptureStderr();
  auto m = open_ok();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::is_directory(wallets_dir()));
  EXPECT_TRUE(m.get_wallets().empty());
  EXPECT_NE(log.find("💼 Loaded 0 wallets"), std::string::npos);
  EXPECT_EQ(m.wallets_dir(), wallets_dir());

  // A file where the folder belongs ends start-up with the file system's error.
  fs::remove_all(data_dir());
  // A plain file at the wallets folder's own path must stop start-up, with an error message that
  // names the folder.
  fs::create_directories(data_dir());
  ASSERT_TRUE(orvo_platform::write_file_atomic(wallets_dir(), "x", false));
  auto blocked = open();
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().message.find("wallets"), std::string::npos);
}

// The folder's listing names every wallet's address, so other local users must
// not read it: made owner-only, and an existing folder tightened at start.
TEST_F(WalletManagerTest, WalletsFolderIsOwnerOnlyWhenMadeAndAtEveryStart) {
  auto mode_of = [](const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    // Only the permission bits; file type bits are masked off.
    return st.st_mode & 0777;
  };
  open_ok(kPassword);
  EXPECT_EQ(mode_of(wallets_dir()), 0700u);

  put_file(hex_address('a') + ".json", wallet_json("a", hex_address('a'), false));
  // The folder holds a wallet and is loosened to 0755, so the next start must tighten it again
  // without losing the wallet.
  ASSERT_EQ(::chmod(wallets_dir().c_str(), 0755), 0);
  auto m = open_ok(kPassword);
  EXPECT_EQ(mode_of(wallets_dir()), 0700u);
  EXPECT_EQ(m.get_wallets().size(), 1u);
  // The password file lives in the same folder and is held to owner read and write.
  EXPECT_EQ(mode_of(password_file()), 0600u);
}

// Made owner-only at its creation, not made open and tightened after: in
// between, another local user could open the folder and keep it open.
TEST_F(WalletManagerTest, WalletsFolderIsNeverCreatedOpenToOthers) {
  // With no umask, a creation mode with group or other bits keeps them.
  const ScopedUmask no_mask(0);
  // Records the mode each folder is created with, so the mode at creation can be checked and not
  // only the final one.
  const FolderCreationRecorder recorder;
  open_ok(kPassword);
  const auto made = recorder.mode_at_creation(wallets_dir());
  ASSERT_TRUE(made.has_value()) << "the wallets folder's creation was not seen";
  // No group or other bits may be asked for at creation, even with the umask cleared.
  EXPECT_EQ(*made & 077, 0u) << "created with mode 0" << std::oct << *made;
  struct stat st{};
  ASSERT_EQ(::stat(wallets_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(WalletManagerTest, CreateExportImportKeepsTheAddress) {
  auto m = open_ok(std::string(kPassword));
  // Every record of the wallet store, debug ones included, and standard output.
  const orvo_test::ScopedLogFilter verbose("orvochain_fullnode_wallet=trace");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  auto alice = m.create_wallet("alice");
  auto bob = m.create_wallet("bob");
  ASSERT_TRUE(alice && bob);

  // The file holds exactly the record, owner-only; the flag stays false.
  const auto file = wallets_dir() / (alice->address.text() + ".json");
  EXPECT_EQ(orvo_platform::read_file(file).value(), wm::encode_wallet_file(*alice));
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(alice->salt.size(), 44u);
  EXPECT_EQ(alice->encrypted_private_key.size(), 120u);
  EXPECT_EQ(alice->balance, 0u);
  // The stored record's flag stays false even though the store treats alice as its default for
  // this run.
  EXPECT_FALSE(alice->is_default);
  EXPECT_TRUE(Address::from_hex(alice->address.text()).has_value());
  // The first wallet of a run becomes its default; the second does not.
  EXPECT_EQ(m.default_wallet(), alice->address);

  auto key = m.get_private_key(alice->address.text());
  ASSERT_TRUE(key) << key.error().message;
  ASSERT_EQ(key->size(), 64u);
  // The exported key is 64 lowercase hex digits.
  EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos);

  // Importing the exported key (in either case) recreates the same address and
  // protects the key anew (new salt and protected key); the record keeps the
  // name the user gave it.
  std::string upper = *key;
  // Import must accept hex in upper case and still derive the same address.
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  auto again = m.import_wallet("alice again", upper);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(again->already_held);
  EXPECT_EQ(again->wallet.address, alice->address);
  // A key already held keeps the stored name; the name given to import ("alice again") is dropped.
  EXPECT_EQ(again->wallet.name, "alice");
  EXPECT_NE(again->wallet.salt, alice->salt);
  EXPECT_NE(again->wallet.encrypted_private_key, alice->encrypted_private_key);
  EXPECT_EQ(m.get_private_key(alice->address.text()).value(), *key);
  EXPECT_EQ(m.get_wallets().size(), 2u);
  EXPECT_EQ(m.default_wallet(), alice->address);
  EXPECT_EQ(wm::decode_wallet_file(orvo_platform::read_file(file).value()).value().name, "alice");

  const std::string log = ::testing::internal::GetCapturedStderr() + ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("💼 Created wallet: alice (" + alice->address.text() + ")"), std::string::npos);
  EXPECT_NE(log.find("📥 Wallet already in the store, its key protected anew: alice (" + alice->address.text() + ")"),
            std::string::npos);
  // The name given to a repeated import appears nowhere in the log.
  EXPECT_EQ(log.find("alice again"), std::string::npos);
  // The key was fed in lower and upper case; look for it in any case.
  std::string lower_log = log;
  // The key was fed in both cases, so the log is lowered before the search, to catch either form.
  std::transform(lower_log.begin(), lower_log.end(), lower_log.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  EXPECT_EQ(lower_log.find(*key), std::string::npos) << "a private key reached the log";
  EXPECT_EQ(log.find(kPassword), std::string::npos) << "the password reached the log";

  // A restart under the same password finds both wallets and opens their keys;
  // no wallet is the default any more, as no file is marked.
  auto reopened = open_ok(std::string(kPassword));
  EXPECT_EQ(reopened.get_wallets().size(), 2u);
  EXPECT_FALSE(reopened.default_wallet());
  EXPECT_EQ(reopened.get_private_key(alice->address.text()).value(), *key);
}

TEST_F(WalletManagerTest, ImportRefusesBadKeyTextAndLeavesTheStoreAlone) {
  auto m = open_ok(std::string(kPassword));
  struct Case {
    const char* name;
    std::string key;
    std::string want;
  };
  const std::string key64(64, '1');
  // Hex decoding runs first and reports the first bad character or an odd length. Input that
  // decodes is then checked as a key: 62 digits (31 bytes), all zeros, kGroupOrder and empty text
  // all give "Invalid private key".
  const Case cases[] = {
      {"0x prefix", "0x" + key64, "Invalid character 'x' at position 1"},
      {"63 digits", key64.substr(1), "Odd number of digits"},
      {"62 digits", key64.substr(2), "Invalid private key"},
      {"64 zeros", std::string(64, '0'), "Invalid private key"},
      {"group order", kGroupOrder, "Invalid private key"},
      {"blank around", " " + key64 + " ", "Invalid character ' ' at position 0"},
      {"empty", "", "Invalid private key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = m.import_wallet("w", c.key);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.want);
  }
  EXPECT_TRUE(m.get_wallets().empty());
  EXPECT_FALSE(m.default_wallet());
  // Only the password file remains, so no refused import left a wallet file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(wallets_dir()), fs::directory_iterator()), 1);  // the password file

  // Names are checked before any key is made, and a name that is not UTF-8 adds nothing.
  EXPECT_EQ(m.create_wallet(std::string("bad \xff name")).error().message, "Wallet name must be valid UTF-8 text");
  EXPECT_TRUE(m.get_wallets().empty());
}

TEST_F(WalletManagerTest, FailedWriteLeavesTheStoreUnchanged) {
  auto m = open_ok(std::string(kPassword));
  const std::string key(64, '2');
  // 32 bytes of 0x22 are the key that 64 '2' digits decode to, so this is the address the import
  // will try to write.
  auto kp = orvochain_crypto::KeyPair::from_private_key(std::vector<std::uint8_t>(32, 0x22)).value();
  const auto address = Address::from_public_key(kp.public_key);
  // A non-empty folder where the wallet file must go cannot be replaced.
  fs::create_directories(wallets_dir() / (address.text() + ".json") / "blocker");
  auto r = m.import_wallet("w", key);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find(address.text() + ".json"), std::string::npos);
  EXPECT_TRUE(m.get_wallets().empty());
  // The failed import must leave nothing in memory: no wallet, and no key for the address.
  EXPECT_FALSE(m.get_private_key(address.text()));
}

// While installed, the system's random source fails every request.
class FailingRandomSource {
 public:
  // Installed for the whole process until the destructor runs.
  FailingRandomSource() { RAND_set_rand_method(&method_); }
  ~FailingRandomSource() { RAND_set_rand_method(nullptr); }  // back to the default source
  FailingRandomSource(const FailingRandomSource&) = delete;
  FailingRandomSource& operator=(const FailingRandomSource&) = delete;

 private:
  // Returning 0 reports failure to OpenSSL for both random bytes and pseudo-random bytes.
  static int fail(unsigned char*, int) { return 0; }
  static int status() { return 0; }
  // RAND_METHOD fields in order are seed, bytes, cleanup, add, pseudorand and status. Both byte
  // requests fail, and status reports the source as not ready.
  RAND_METHOD method_{nullptr, &fail, nullptr, nullptr, &fail, &status};
};

TEST_F(WalletManagerTest, FailingRandomSourceFailsCreationWithoutWritingAnything) {
  auto m = open_ok(std::string(kPassword));
  {
    // Scoped, so the default source is back before the checks below.
    FailingRandomSource failing;
    auto r = m.create_wallet("w");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("random source"), std::string::npos) << r.error().message;
  }
  EXPECT_TRUE(m.get_wallets().empty());
  // No wallet file was written, not even a partial one.
  for (const auto& entry : fs::directory_iterator(wallets_dir())) {
    EXPECT_NE(entry.path().extension(), ".json") << entry.path();
  }
  // With the source back, creation works again.
  EXPECT_TRUE(m.create_wallet("w"));
}

TEST_F(WalletManagerTest, SignedTransferVerifiesForTheWalletAddress) {
  auto m = open_ok(std::string(kPassword));
  auto from = m.create_wallet("from").value();
  auto to = m.create_wallet("to").value();
  // Five whole units, scaled by kUnitsPerOrvo.
  const orvochain_core::u128 amount = orvochain_core::u128{5} * orvochain_core::kUnitsPerOrvo;

  auto tx = m.create_transaction(from.address, to.address, amount, 7);
  ASSERT_TRUE(tx) << tx.error().message;
  EXPECT_EQ(tx->from, from.address.text());
  EXPECT_EQ(tx->to, to.address.text());
  EXPECT_EQ(tx->amount, amount);
  EXPECT_EQ(tx->nonce, 7u);
  EXPECT_EQ(tx->tx_type, orvochain_core::TransactionType::Transfer);
  // The signature must verify against the sender address alone, with no help from the store.
  EXPECT_TRUE(orvochain_core::verify_transaction_signature(*tx).has_value());

  // Not the store's business to judge: zero amounts and self-transfers are signed too.
  auto self = m.create_transaction(from.address, from.address, 0, 0);
  ASSERT_TRUE(self);
  EXPECT_TRUE(orvochain_core::verify_transaction_signature(*self).has_value());

  // A signature from one wallet does not pass for another.
  auto forged = *tx;
  // Changing only the sender makes the same signature fail.
  forged.from = to.address.text();
  EXPECT_FALSE(orvochain_core::verify_transaction_signature(forged).has_value());

  const auto stranger = Address::from(hex_address('9'));
  auto missing = m.create_transaction(stranger, to.address, 1, 0);
  ASSERT_FALSE(missing);
  // An address outside the store gives an exact message naming that address.
  EXPECT_EQ(missing.error().message, "Wallet not found for address: " + stranger.text());
}

TEST_F(WalletManagerTest, ChangedMasterPasswordCannotUnlockOlderWallets) {
  Address address;
  {
    auto m = open_ok(std::string("first-password"));
    // The scope ends the first store before a second one opens with another password.
    address = m.create_wallet("old").value().address;
  }
  auto m = open_ok(std::string("second-password"));
  auto key = m.get_private_key(address.text());
  ASSERT_FALSE(key);
  // Decryption fails at authentication. The kind key_not_opened tells this apart from a record
  // that has no key at all.
  EXPECT_EQ(key.error().message, "AES-GCM decryption failed: authentication failed");
  EXPECT_EQ(key.error().kind, wm::WalletErrc::key_not_opened);
  auto tx = m.create_transaction(address, address, 1, 0);
  ASSERT_FALSE(tx);
  // Signing goes through the same key opening and reports the same error.
  EXPECT_EQ(tx.error().message, key.error().message);
  // New wallets use the new password.
  auto fresh = m.create_wallet("new").value();
  EXPECT_TRUE(m.get_private_key(fresh.address.text()));
}

TEST_F(WalletManagerTest, HandEditedRecordsGiveTheirErrors) {
  const std::string legacy_key(64, '3');
  // Records whose salt is "legacy_wallet" store their key text unprotected, and get_private_key
  // returns that text as it is.
  put_file("legacy.json", wallet_json("l", hex_address('1'), false,
                                      ",\"salt\":\"legacy_wallet\",\"encrypted_private_key\":\"" + legacy_key + "\""));
  put_file("legacy-bad.json", wallet_json("lb", hex_address('2'), false,
                                          ",\"salt\":\"legacy_wallet\",\"encrypted_private_key\":\"not hex at all\""));
  put_file("legacy-empty.json", wallet_json("le", hex_address('3'), false, ",\"salt\":\"legacy_wallet\""));
  put_file("no-key.json", wallet_json("nk", hex_address('4'), false));
  put_file("short-salt.json", wallet_json("ss", hex_address('5'), false,
                                          ",\"salt\":\"73616c74736c74\",\"encrypted_private_key\":\"00\""));
  auto m = open_ok(std::string(kPassword));
  const auto good = m.create_wallet("good").value();
  const auto short_data = wallet_json("sd", hex_address('6'), false,
                                      ",\"salt\":\"" + good.salt + "\",\"encrypted_private_key\":\"" +
                                          good.encrypted_private_key.substr(0, 22) + "\"");
  put_file("short-data.json", short_data);
  // Reopened so the record added after the first start is loaded.
  m = open_ok(std::string(kPassword));

  const std::string not_available = ". This wallet was created before encryption was implemented.";
  // The kind tells a record without a key from one whose key does not open.
  using wm::WalletErrc;
  struct Case {
    const char* name;
    std::string address;
    std::string want;
    // Cases that do not name a kind expect other.
    WalletErrc kind = WalletErrc::other;
  };
  const Case cases[] = {
      {"legacy non-hex text comes back unchanged", hex_address('2'), ""},
      {"legacy without key", hex_address('3'),
       "Private key not available for wallet: " + hex_address('3') + not_available, WalletErrc::no_private_key},
      {"record without key", hex_address('4'),
       "Private key not available for wallet: " + hex_address('4') + not_available, WalletErrc::no_private_key},
      {"salt of 7 bytes", hex_address('5'), "Argon2 key derivation failed: salt is too short",
       WalletErrc::key_not_opened},
      {"11 bytes of data", hex_address('6'), "Invalid encrypted data", WalletErrc::key_not_opened},
      {"unknown address", hex_address('7'), "Wallet not found for address: " + hex_address('7'), WalletErrc::other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = m.get_private_key(c.address);
    // An empty want marks the case where the legacy text must come back unchanged.
    if (c.want.empty()) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, "not hex at all");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.want);
      EXPECT_EQ(r.error().kind, c.kind);
    }
  }
  // A legacy key is honoured for signing; a legacy non-hex text fails at decoding.
  EXPECT_EQ(m.get_private_key(hex_address('1')).value(), legacy_key);
  // The legacy 64-digit key decodes and signs.
  auto legacy_tx = m.create_transaction(Address::from(hex_address('1')), good.address, 1, 0);
  ASSERT_TRUE(legacy_tx) << legacy_tx.error().message;
  auto bad_tx = m.create_transaction(Address::from(hex_address('2')), good.address, 1, 0);
  ASSERT_FALSE(bad_tx);
  // The legacy non-hex text fails only when decoded for signing, at its first character.
  EXPECT_EQ(bad_tx.error().message, "Invalid character 'n' at position 0");
}

TEST_F(WalletManagerTest, LoadingFollowsTheFolderListing) {
  put_file("a.json", wallet_json("a", hex_address('a'), true));
  put_file("b.json", wallet_json("b", hex_address('b'), true));
  // Same address as b.json, so only one of the two files' records is kept.
  put_file("b-copy.json", wallet_json("b copy", hex_address('b'), false));
  put_file("nosalt.json", R"({"name":"n","address":")" + hex_address('c') + R"(","balance":1,"is_default":false})");
  put_file("notes.txt", "not a wallet");
  put_file("UPPER.JSON", "not a wallet");
  put_file(".json", "not a wallet");
  // Only non-empty names ending in a lower-case ".json" are loaded: notes.txt, UPPER.JSON, .json
  // and the password file are skipped, which leaves 3 wallets (a, b and c).
  put_file("master_password.txt", kPassword);

  // What the store must see, computed from the same listing.
  std::string last_default, last_b_name;
  // The listing order is not fixed, so the expected results are worked out from the same listing.
  // For each address, and for the default, the file listed later wins.
  for (const auto& e : fs::directory_iterator(wallets_dir())) {
    const auto name = e.path().filename().string();
    if (name == "a.json") last_default = hex_address('a');
    // Comma operator: the later of a.json and b.json sets the default, and b.json also sets b's
    // expected name.
    if (name == "b.json") last_default = hex_address('b'), last_b_name = "b";
    if (name == "b-copy.json") last_b_name = "b copy";
  }

  ::testing::internal::CaptureStderr();
  auto m = open_ok();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("💼 Loaded 3 wallets"), std::string::npos) << log;

  const auto wallets = m.get_wallets();
  ASSERT_EQ(wallets.size(), 3u);
  // The default is the address of the later marked file, whatever flag b's final record carries.
  EXPECT_EQ(m.default_wallet(), Address::from(last_default));
  for (const auto& w : wallets) {
    if (w.address.text() == hex_address('a')) {
      EXPECT_TRUE(w.is_default);
    }
    if (w.address.text() == hex_address('b')) {
      EXPECT_EQ(w.name, last_b_name);
    }
    if (w.address.text() == hex_address('c')) {
      EXPECT_EQ(w.balance, 1u);
      // A record with no salt or key loads with both empty; the balance is read from the file.
      EXPECT_TRUE(w.salt.empty());
      EXPECT_TRUE(w.encrypted_private_key.empty());
    }
  }
}

TEST_F(WalletManagerTest, UnreadableWalletFilesEndStartUpNamingTheFile) {
  struct Case {
    const char* name;
    std::string file;
    std::string content;  // empty: a folder of that name
  };
  const Case cases[] = {
      {"missing is_default", "w.json", R"({"name":"n","address":"a","balance":0})"},
      {"balance of 2^128", "w.json",
       R"({"name":"n","address":"a","balance":340282366920938463463374607431768211456,"is_default":false})"},
      {"negative balance", "w.json", R"({"name":"n","address":"a","balance":-1,"is_default":false})"},
      {"fractional balance", "w.json", R"({"name":"n","address":"a","balance":1.5,"is_default":false})"},
      {"truncated", "w.json", R"({"name":"n","addr)"},
      {"not UTF-8", "w.json", "\xff\xfe"},
      {"a folder named like a wallet file", "w.json", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty data folder with a freshly prepared wallets folder.
    fs::remove_all(data_dir());
    prepare_wallets_dir();
    if (c.content.empty()) {
      fs::create_directories(wallets_dir() / c.file);
    } else {
      put_file(c.file, c.content);
    }
    auto m = open(std::string(kPassword));
    ASSERT_FALSE(m);
    // The start-up error must contain the full path of the bad file.
    EXPECT_NE(m.error().message.find((wallets_dir() / c.file).string()), std::string::npos) << m.error().message;
  }

  // The largest balance loads.
  fs::remove_all(data_dir());
  put_file("w.json",
           R"({"name":"n","address":"a","balance":340282366920938463463374607431768211455,"is_default":false})");
  auto m = open_ok(std::string(kPassword));
  // The single wallet loaded holds all 128 bits.
  EXPECT_EQ(m.get_wallets().at(0).balance, ~orvochain_core::u128{0});
}

TEST_F(WalletManagerTest, DefaultWalletChoiceIsKeptAcrossRestarts) {
  const std::string a = hex_address('a'), b = hex_address('b');
  put_file(a + ".json", wallet_json("a", a, true));
  put_file(b + ".json", wallet_json("b", b, false));
  // One character per wallet, in get_wallets order: '1' for marked, '0' for unmarked.
  const auto flags = [](const wm::WalletManager& m) {
    std::string out;
    for (const auto& w : m.get_wallets()) out += w.is_default ? '1' : '0';
    return out;
  };
  auto m = open_ok(std::string(kPassword));
  // Expects a marked and b not.
  EXPECT_EQ(flags(m), "10");

  ASSERT_TRUE(m.set_default_wallet(b));
  EXPECT_EQ(flags(m), "01");
  EXPECT_EQ(m.default_wallet(), Address::from(b));
  // A second store opened on the same folder must see the new mark in the files.
  auto reopened = open_ok(std::string(kPassword));
  EXPECT_EQ(flags(reopened), "01");
  EXPECT_EQ(reopened.default_wallet(), Address::from(b));

  // An address outside the store clears every mark and keeps the old address.
  ASSERT_TRUE(m.set_default_wallet(hex_address('f')));
  EXPECT_EQ(flags(m), "00");
  EXPECT_EQ(m.default_wallet(), Address::from(b));
  EXPECT_EQ(flags(open_ok(std::string(kPassword))), "00");

  // A file that cannot be rewritten fails the change and leaves the marks, in
  // memory and on disk, as they were.
  ASSERT_TRUE(m.set_default_wallet(a));
  fs::remove(wallets_dir() / (b + ".json"));
  // Replacing b's file with a non-empty folder makes the next rewrite of b fail.
  fs::create_directories(wallets_dir() / (b + ".json") / "blocker");
  ASSERT_FALSE(m.set_default_wallet(b));
  EXPECT_EQ(flags(m), "10");
  EXPECT_EQ(m.default_wallet(), Address::from(a));
  // a's file on disk still carries the mark, so a failed change does not leave the file
  // half-updated.
  EXPECT_TRUE(wm::decode_wallet_file(file_bytes(wallets_dir() / (a + ".json"))).value().is_default);
}

TEST_F(WalletManagerTest, ImportingAWalletAgainKeepsItsNameAndDefaultMarkAcrossRestarts) {
  auto m = open_ok(std::string(kPassword));
  auto alice = m.create_wallet("alice");
  auto bob = m.create_wallet("bob");
  ASSERT_TRUE(alice && bob);
  ASSERT_TRUE(m.set_default_wallet(alice->address.text()));
  // A key the store does not hold is a new wallet, under the name given.
  const std::string carol_key(64, '5');
  // A key the store does not hold makes a new wallet, which keeps the name given and is not
  // marked.
  auto carol = m.import_wallet("Imported_00000001", carol_key);
  ASSERT_TRUE(carol) << carol.error().message;
  EXPECT_FALSE(carol->already_held);
  EXPECT_EQ(carol->wallet.name, "Imported_00000001");
  EXPECT_FALSE(carol->wallet.is_default);

  // Each wallet imported again under a new name, the default one and the
  // other: each keeps its name and mark, in memory and in its file.
  struct Case {
    const char* name;
    Address address;
    const char* kept_name;
    bool is_default;
  };
  // The given names differ from the stored ones, so the checks can show that the stored names win.
  const Case cases[] = {{"Imported_97331348", alice->address, "alice", true},
                        {"Imported_97331349", bob->address, "bob", false},
                        {"Imported_97331350", carol->wallet.address, "Imported_00000001", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept_name);
    auto key = m.get_private_key(c.address.text());
    ASSERT_TRUE(key) << key.error().message;
    auto again = m.import_wallet(c.name, *key);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_TRUE(again->already_held);
    EXPECT_EQ(again->wallet.name, c.kept_name);
    EXPECT_EQ(again->wallet.is_default, c.is_default);
    const auto stored = wm::decode_wallet_file(file_bytes(wallets_dir() / (c.address.text() + ".json")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, c.kept_name);
    EXPECT_EQ(stored->is_default, c.is_default);
  }
  EXPECT_EQ(m.default_wallet(), alice->address);
  EXPECT_EQ(m.get_wallets().size(), 3u);
  // None of the names given to the repeated imports stuck.
  for (const auto& w : m.get_wallets()) EXPECT_FALSE(w.name.starts_with("Imported_9")) << w.name;

  auto reopened = open_ok(std::string(kPassword));
  EXPECT_EQ(reopened.default_wallet(), alice->address);
  ASSERT_EQ(reopened.get_wallets().size(), 3u);
  for (const auto& w : reopened.get_wallets()) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(w.is_default, w.address == alice->address);
    // Looks up the case by address through a projection onto Case::address.
    const auto* c = std::ranges::find(cases, w.address, &Case::address);
    ASSERT_NE(c, std::end(cases));
    EXPECT_EQ(w.name, c->kept_name);
    EXPECT_TRUE(reopened.get_private_key(w.address.text()));
  }
  // Imported again after the restart, from the files: the same.
  auto bob_again = reopened.import_wallet("Imported_97331351", reopened.get_private_key(bob->address.text()).value());
  ASSERT_TRUE(bob_again) << bob_again.error().message;
  EXPECT_TRUE(bob_again->already_held);
  EXPECT_EQ(bob_again->wallet.name, "bob");
  EXPECT_EQ(wm::decode_wallet_file(file_bytes(wallets_dir() / (bob->address.text() + ".json"))).value().name, "bob");
  EXPECT_EQ(reopened.default_wallet(), alice->address);
}

}  // namespace
