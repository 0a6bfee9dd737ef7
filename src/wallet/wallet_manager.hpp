// The wallet store: the user's wallets (one JSON file each in the wallets folder),
// the default wallet of this run, and the master password that protects every
// private key.
//
// Not thread safe by itself. The program keeps the store behind one
// orvo_platform::Mutex (SharedWalletManager) and holds that lock for the whole of
// each call, so no two operations ever overlap. Lock order: the store's lock is
// taken before the node's lock when a job needs both. Operations that derive a key
// (get_private_key, create_wallet, import_wallet, create_transaction) take tens of
// milliseconds and 19 MiB of memory while the lock is held, by design: there is no
// cache of derived keys.
//
// Every failing operation leaves the records, the default wallet and the master
// password as they were. Error texts never hold a private key or a password.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/amount.hpp"
#include "core/transaction.hpp"
#include "crypto/address.hpp"
#include "platform/mutex.hpp"
#include "wallet/secret_string.hpp"
#include "wallet/wallet_error.hpp"
#include "wallet/wallet_info.hpp"

namespace orvochain_fullnode_wallet::wallet_manager {

// What an import did: the record as stored, and whether the store held the
// wallet already (it then keeps the name and default mark it had).
struct ImportedWallet {
  WalletInfo wallet;
  bool already_held = false;
};

class WalletManager {
 public:
  // Builds the store on "<data_dir>/wallets" (start-up passes
  // orvo_platform::orvochain_data_dir()): creates the folder with its parents, loads
  // the wallet files, then settles the master password. Any error ends start-up.
  [[nodiscard]] static WalletResult<WalletManager> open(const std::filesystem::path& data_dir);

  WalletManager(WalletManager&&) noexcept = default;
  WalletManager& operator=(WalletManager&&) noexcept = default;

  // The first source that yields a password: ORVOCHAIN_MASTER_PASSWORD trimmed,
  // when it has at least 8 bytes (also stored to the file when there is none yet);
  // else the file's password when the file holds more than white space; else a
  // generated one, stored to the file. An existing file is made owner-only
  // first, whichever source serves; a file that cannot be is an error.
  [[nodiscard]] WalletResult<void> ensure_master_password();
  // Refuses fewer than 8 bytes: "Password must be at least 8 characters".
  [[nodiscard]] WalletResult<void> set_master_password(std::string password);

  // Reads every "*.json" entry of the wallets folder into the map, keyed by the
  // record's own address. A folder that cannot be listed, or an entry that cannot
  // be read or parsed, fails the call; the error names the file.
  [[nodiscard]] WalletResult<void> load_wallets();
  // Writes "<address>.json" atomically and owner-only. Takes no lock of the store.
  [[nodiscard]] WalletResult<void> save_wallet(const WalletInfo& wallet) const;
  // Copies of every record, in address order.
  [[nodiscard]] std::vector<WalletInfo> get_wallets() const;
  // Moves the default mark to `address` when it is in the store; otherwise only
  // clears the marks. The wallet files whose mark changes are rewritten
  // (atomically, each), so the choice holds at the next start; a failed write
  // leaves the records and their files as they were.
  [[nodiscard]] WalletResult<void> set_default_wallet(std::string_view address);

  // Protects `private_key` under `password` and a salt in its stored form (hex).
  // Returns the protected key as lowercase hex.
  [[nodiscard]] static WalletResult<std::string> encrypt_private_key(std::span<const std::uint8_t> private_key,
                                                                     std::string_view password,
                                                                     std::string_view salt_hex);
  // The wallet's private key as 64 lowercase hex digits (a legacy record's stored
  // text unchanged). This is a secret: the caller shows it only to the user and
  // wipes it after use. Error kinds: no_private_key when the record holds no
  // key, key_not_opened when the master password does not open the one it holds.
  [[nodiscard]] WalletResult<std::string> get_private_key(std::string_view address) const;
  // A new random key pair, protected and saved; the first wallet created in a run
  // with no default becomes the default of the run (its file still says false).
  [[nodiscard]] WalletResult<WalletInfo> create_wallet(std::string name);
  // A wallet from a private key given as 64 hex digits (either case, nothing else).
  // A wallet the store holds already keeps its name and default mark, and has
  // its key protected anew under the current master password (new salt).
  [[nodiscard]] WalletResult<ImportedWallet> import_wallet(std::string name, std::string_view private_key_hex);
  // A transfer from a wallet of the store, signed with its unlocked key. The nonce
  // is used as given; balances and recipient are left for the pool and the chain.
  [[nodiscard]] WalletResult<orvochain_core::Transaction> create_transaction(const orvochain_crypto::Address& from,
                                                                            const orvochain_crypto::Address& to,
                                                                            orvochain_core::u128 amount,
                                                                            std::uint64_t nonce) const;

  [[nodiscard]] const std::filesystem::path& wallets_dir() const { return wallets_dir_; }
  [[nodiscard]] const std::optional<orvochain_crypto::Address>& default_wallet() const { return default_wallet_; }

 private:
  explicit WalletManager(std::filesystem::path wallets_dir) : wallets_dir_(std::move(wallets_dir)) {}

  [[nodiscard]] WalletResult<WalletInfo> store_new_wallet(std::string name, const orvochain_crypto::KeyPair& key_pair,
                                                          bool is_default);

  std::map<orvochain_crypto::Address, WalletInfo> wallets_;  // key: the record's own address
  std::optional<orvochain_crypto::Address> default_wallet_;  // whatever address was last put in
  std::filesystem::path wallets_dir_;
  std::optional<SecretString> master_password_;  // empty until ensure_master_password
};

// The handle start-up gives to the window and its jobs.
using SharedWalletManager = std::shared_ptr<orvo_platform::Mutex<WalletManager>>;

}  // namespace orvochain_fullnode_wallet::wallet_manager
