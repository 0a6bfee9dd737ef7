#include "wallet/wallet_manager.hpp"

#include <fmt/format.h>

#include <system_error>

#include "crypto/signature.hpp"
#include "platform/file_io.hpp"
#include "platform/log.hpp"
#include "platform/secret_file.hpp"
#include "wallet/detail/hex.hpp"
#include "core/unicode_text.hpp"
#include "crypto/error.hpp"
#include "wallet/key_protection.hpp"
#include "wallet/master_password.hpp"
#include "wallet/wallet_file.hpp"

namespace orvochain_fullnode_wallet::wallet_manager {
namespace {

constexpr std::string_view kLogTarget = "orvochain_fullnode_wallet::wallet_manager";
constexpr std::string_view kNoMasterPassword = "Master password not set. Please set a password first.";

using orvochain_crypto::Address;
using orvochain_crypto::KeyPair;

// Rust-like existence check: any failure to look the file up counts as missing.
bool file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) && !ec;
}

std::string path_error(const std::filesystem::path& path, const std::error_code& ec) {
  return fmt::format("{}: {}", path.string(), ec.message());
}

// Wipes a key pair's secret when the operation ends, whatever path it takes.
struct SecretKeyWipe {
  KeyPair& key_pair;
  ~SecretKeyWipe() { wipe(std::span<std::uint8_t>(key_pair.secret_key)); }
};

// Fills `out` with the key pair of a private key in hex: the hex decoder's text, or
// "Invalid private key" for anything but a valid 32-byte secp256k1 secret. Every
// intermediate copy of the secret is wiped.
WalletResult<void> key_pair_from_hex(std::string_view private_key_hex, KeyPair& out) {
  auto bytes = detail::from_hex(private_key_hex);
  if (!bytes) return wallet_error(bytes.error());
  auto key_pair = KeyPair::from_private_key(*bytes);
  wipe(*bytes);
  if (!key_pair) return wallet_error(key_pair.error().message());
  SecretKeyWipe wipe{*key_pair};
  out = *key_pair;
  return {};
}

}  // namespace

WalletResult<WalletManager> WalletManager::open(const std::filesystem::path& data_dir) {
  // Owner-only: the wallet files are, and the folder's listing names every
  // wallet's address.
  const auto wallets_dir = data_dir / "wallets";
  if (auto made = orvo_platform::create_owner_only_directory(wallets_dir); !made) {
    return wallet_error(made.error().message());
  }

  WalletManager store(wallets_dir);
  if (auto r = store.load_wallets(); !r) return std::unexpected(r.error());
  if (auto r = store.ensure_master_password(); !r) return std::unexpected(r.error());
  return store;
}

WalletResult<void> WalletManager::set_master_password(std::string password) {
  if (password.size() < kMinMasterPasswordBytes) {
    wipe(password);
    return wallet_error("Password must be at least 8 characters");
  }
  master_password_.emplace(std::move(password));
  return {};
}

WalletResult<void> WalletManager::ensure_master_password() {
  const auto path = wallets_dir_ / kMasterPasswordFile;
  // Owner-only whatever the password's source, as the folder is: a file made
  // by hand or by an older release may be open to every local user. One that
  // cannot be tightened ends start-up.
  if (auto r = orvo_platform::restrict_secret_file(path); !r) return wallet_error(r.error().message());

  if (auto env = master_password_from_env()) {
    SecretString value(std::move(*env));
    if (value.view().size() >= kMinMasterPasswordBytes) {
      if (auto r = set_master_password(std::string(value.view())); !r) return r;
      // The variable serves this run; a file that exists already is left as it is,
      // even when it holds another password.
      if (!file_exists(path)) {
        if (auto w = orvo_platform::write_secret_file(path, value.view()); !w) {
          return wallet_error(w.error().message());
        }
      }
      return {};
    }
    orvo_log::warn(kLogTarget, "ORVOCHAIN_MASTER_PASSWORD must be at least 8 characters");
  }

  if (file_exists(path)) {
    auto stored = read_master_password_file(path);
    if (!stored) return std::unexpected(stored.error());
    SecretString text(std::move(*stored));
    if (!text.empty()) return set_master_password(std::string(text.view()));
    // Only white space: treated as missing, and replaced below.
  }

  auto generated = generate_master_password();
  if (!generated) return std::unexpected(generated.error());
  SecretString password(std::move(*generated));
  if (auto r = set_master_password(std::string(password.view())); !r) return r;
  if (auto w = orvo_platform::write_secret_file(path, password.view()); !w) return wallet_error(w.error().message());
  orvo_log::info(kLogTarget, "🔐 Generated default master password. Stored in {}", orvochain_crypto::debug_quote(path.string()));
  return {};
}

WalletResult<void> WalletManager::load_wallets() {
  std::error_code ec;
  std::filesystem::directory_iterator it(wallets_dir_, ec);
  if (ec) return wallet_error(path_error(wallets_dir_, ec));

  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const auto& path = it->path();
    // Only an extension of exactly "json": "master_password.txt", "X.JSON", ".json"
    // and the temporary files of atomic writes are never read.
    if (path.extension().string() != ".json") continue;

    auto text = orvo_platform::read_file(path);
    if (!text) return wallet_error(text.error().message());
    auto record = decode_wallet_file(*text);
    if (!record) return wallet_error(fmt::format("{}: {}", path.string(), record.error()));

    if (record->is_default) default_wallet_ = record->address;  // the last one read wins
    auto key = record->address;
    wallets_.insert_or_assign(std::move(key), std::move(*record));
  }
  if (ec) return wallet_error(path_error(wallets_dir_, ec));

  orvo_log::info(kLogTarget, "💼 Loaded {} wallets", wallets_.size());
  return {};
}

WalletResult<void> WalletManager::save_wallet(const WalletInfo& wallet) const {
  // Addresses of saved records come from public keys; anything that could leave
  // the folder is refused outright.
  const std::string& address = wallet.address.text();
  if (address.empty() || address == "." || address == ".." ||
      address.find_first_of("/\\:") != std::string::npos) {
    return wallet_error(fmt::format("Invalid wallet address for a file name: {}", address));
  }
  const auto path = wallets_dir_ / (address + ".json");
  if (auto w = orvo_platform::write_file_atomic(path, encode_wallet_file(wallet), /*owner_only=*/true); !w) {
    return wallet_error(w.error().message());
  }
  return {};
}

std::vector<WalletInfo> WalletManager::get_wallets() const {
  std::vector<WalletInfo> out;
  out.reserve(wallets_.size());
  for (const auto& [address, wallet] : wallets_) out.push_back(wallet);
  return out;
}

WalletResult<void> WalletManager::set_default_wallet(std::string_view address) {
  const auto wanted = Address::from(std::string(address));
  // The records whose mark changes: cleared marks first, the new one last, so
  // that a run stopped half way leaves no default rather than two.
  std::vector<WalletInfo> changed;
  const WalletInfo* marked = nullptr;
  for (const auto& [key, wallet] : wallets_) {
    if (key == wanted) {
      if (!wallet.is_default) marked = &wallet;
    } else if (wallet.is_default) {
      changed.push_back(wallet);
      changed.back().is_default = false;
    }
  }
  if (marked != nullptr) {
    changed.push_back(*marked);
    changed.back().is_default = true;
  }
  // Every file is written before the map changes; a failed write puts the files
  // already written back as they were.
  for (std::size_t i = 0; i < changed.size(); ++i) {
    if (auto w = save_wallet(changed[i]); !w) {
      for (std::size_t j = 0; j < i; ++j) {
        WalletInfo before = changed[j];
        before.is_default = !before.is_default;
        if (auto undo = save_wallet(before); !undo) {
          orvo_log::error(kLogTarget, "Could not restore {}: {}", before.address.text(), undo.error().message);
        }
      }
      return std::unexpected(w.error());
    }
  }
  for (const auto& wallet : changed) wallets_.at(wallet.address).is_default = wallet.is_default;
  if (wallets_.contains(wanted)) default_wallet_ = wanted;
  return {};
}

WalletResult<std::string> WalletManager::encrypt_private_key(std::span<const std::uint8_t> private_key,
                                                             std::string_view password, std::string_view salt_hex) {
  return protect_key(private_key, password, salt_hex);
}

WalletResult<std::string> WalletManager::get_private_key(std::string_view address) const {
  const auto it = wallets_.find(Address::from(std::string(address)));
  if (it == wallets_.end()) return wallet_error(fmt::format("Wallet not found for address: {}", address));
  const WalletInfo& wallet = it->second;

  const auto not_available = [&] {
    return wallet_error(fmt::format("Private key not available for wallet: {}. This wallet was created before "
                                    "encryption was implemented.",
                                    address),
                        WalletErrc::no_private_key);
  };
  if (wallet.salt == kLegacySaltMarker) {
    if (wallet.encrypted_private_key.empty()) return not_available();
    return wallet.encrypted_private_key;  // stored unprotected, returned as it is
  }
  if (wallet.encrypted_private_key.empty()) return not_available();
  if (!master_password_) return wallet_error(std::string(kNoMasterPassword));
  auto key = unprotect_key(wallet.encrypted_private_key, master_password_->view(), wallet.salt);
  // The file holds a key, and this master password does not open it: the
  // wallet is not lost, the user must not be told to replace it.
  if (!key) return wallet_error(std::move(key.error().message), WalletErrc::key_not_opened);
  return key;
}

WalletResult<WalletInfo> WalletManager::store_new_wallet(std::string name, const KeyPair& key_pair,
                                                         bool is_default) {
  if (!master_password_) return wallet_error(std::string(kNoMasterPassword));
  auto salt = make_salt();
  if (!salt) return std::unexpected(salt.error());
  auto protected_key = protect_key(key_pair.secret_key, master_password_->view(), *salt);
  if (!protected_key) return std::unexpected(protected_key.error());

  WalletInfo wallet{
      .name = std::move(name),
      .address = Address::from_public_key(key_pair.public_key),
      .balance = 0,
      .is_default = is_default,
      .encrypted_private_key = std::move(*protected_key),
      .salt = std::move(*salt),
  };
  // Written before the record enters the map: a failed write leaves the store as it was.
  if (auto w = save_wallet(wallet); !w) return std::unexpected(w.error());
  wallets_.insert_or_assign(wallet.address, wallet);
  return wallet;
}

WalletResult<WalletInfo> WalletManager::create_wallet(std::string name) {
  // A name that is not UTF-8 would make the wallet file unreadable at the next start.
  if (!orvochain_core::is_valid_utf8(name)) return wallet_error("Wallet name must be valid UTF-8 text");
  auto generated = KeyPair::generate();
  if (!generated) return wallet_error("Failed to generate a key pair: the system's random source is failing");
  KeyPair key_pair = *generated;
  SecretKeyWipe wipe{key_pair};
  auto wallet = store_new_wallet(std::move(name), key_pair, /*is_default=*/false);
  if (!wallet) return wallet;
  if (!default_wallet_) default_wallet_ = wallet->address;  // the record's flag stays false
  orvo_log::info(kLogTarget, "💼 Created wallet: {} ({})", wallet->name, wallet->address);
  return wallet;
}

WalletResult<ImportedWallet> WalletManager::import_wallet(std::string name, std::string_view private_key_hex) {
  if (!orvochain_core::is_valid_utf8(name)) return wallet_error("Wallet name must be valid UTF-8 text");
  KeyPair key_pair;
  SecretKeyWipe wipe{key_pair};
  if (auto k = key_pair_from_hex(private_key_hex, key_pair); !k) return std::unexpected(k.error());
  // A wallet imported again keeps the name the user gave it and its default
  // mark (its file is the one the next start reads both from); only its key is
  // protected anew, under this run's master password.
  const auto existing = wallets_.find(Address::from_public_key(key_pair.public_key));
  const bool already_held = existing != wallets_.end();
  const bool was_default = already_held && existing->second.is_default;
  if (already_held) name = existing->second.name;
  auto wallet = store_new_wallet(std::move(name), key_pair, was_default);
  if (!wallet) return std::unexpected(wallet.error());
  if (already_held) {
    orvo_log::info(kLogTarget, "📥 Wallet already in the store, its key protected anew: {} ({})", wallet->name,
                   wallet->address);
  } else {
    orvo_log::info(kLogTarget, "📥 Imported wallet: {} ({})", wallet->name, wallet->address);
  }
  return ImportedWallet{.wallet = std::move(*wallet), .already_held = already_held};
}

WalletResult<orvochain_core::Transaction> WalletManager::create_transaction(const Address& from, const Address& to,
                                                                           orvochain_core::u128 amount,
                                                                           std::uint64_t nonce) const {
  auto key_hex = get_private_key(from.text());
  if (!key_hex) return std::unexpected(key_hex.error());
  SecretString key_text(std::move(*key_hex));
  KeyPair key_pair;
  SecretKeyWipe wipe{key_pair};
  if (auto k = key_pair_from_hex(key_text.view(), key_pair); !k) return std::unexpected(k.error());

  auto tx = orvochain_core::Transaction::new_transfer(from, to, amount, nonce);
  if (auto s = tx.sign(key_pair); !s) return wallet_error(s.error().message());
  return tx;
}

}  // namespace orvochain_fullnode_wallet::wallet_manager
