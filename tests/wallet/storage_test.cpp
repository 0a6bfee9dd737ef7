/*
 * Exercises the wallet's NFT storage manager against real loopback HTTP servers and a throwaway
 * directory. Each test builds a StorageConfig through the fixture, creates a StorageManager, picks
 * a provider and uploads bytes. It then checks the returned URI scheme and whether a file named by
 * the content's SHA-256 hash appears in the store. Where an attempt fails, it checks the error
 * kind or text. try_ipfs_upload and try_orvo_upload are called directly to see why a remote
 * attempt failed, while upload_file and upload_metadata show what follows: the fallback to a local
 * copy.
 */
#include "wallet/storage.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>

#include "core/json.hpp"
#include "support/hostile_replies.hpp"
#include "support/loopback_http.hpp"

namespace {

namespace fs = std::filesystem;
using orvochain_fullnode_wallet::NftError;
using orvochain_fullnode_wallet::storage::StorageConfig;
using orvochain_fullnode_wallet::storage::StorageManager;
using orvochain_fullnode_wallet::storage::StorageProvider;
using ::testing::HasSubstr;

// SHA-256 of the empty string.
constexpr const char* kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class TempDir {
 public:
  // Two random_device draws go into the folder name so separate runs rarely land on the same
  // folder; create_directories throws if the folder cannot be made.
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("orvo_storage_test_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  // Removal uses the error_code overload so a failure to delete never throws out of the
  // destructor.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Reads the whole file in binary mode so embedded NULs and CR/LF survive exact comparison; a file
// that cannot be opened yields an empty string.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts only the direct entries of dir without recursing; directory_iterator throws if dir does
// not exist.
std::size_t file_count(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

class StorageTest : public ::testing::Test {
 protected:
  // Both URLs default to a closed loopback address, so any provider a test does not set up finds
  // nothing listening; the two-second timeouts bound how long such an attempt can take.
  StorageConfig config(std::string native_url = orvo_test::closed_loopback_url(),
                       std::string ipfs_url = orvo_test::closed_loopback_url()) {
    StorageConfig c;
    c.native_storage_url = std::move(native_url);
    c.ipfs_api_url = std::move(ipfs_url);
    // Local storage sits two levels below the temp folder, matching store(), so create() has to
    // build the intermediate folders itself.
    c.local_storage_path = dir_.path() / "orvochain" / "nft_storage";
    c.timeouts.connect = std::chrono::milliseconds(2000);
    c.timeouts.request = std::chrono::milliseconds(2000);
    return c;
  }
  // Tests rely on creation succeeding; the EXPECT records a readable failure if it does not.
  StorageManager make(StorageConfig c) {
    auto m = StorageManager::create(std::move(c));
    EXPECT_TRUE(m.has_value());
    return std::move(*m);
  }
  fs::path store() const { return dir_.path() / "orvochain" / "nft_storage"; }

  TempDir dir_;
};

// A fresh manager makes the store folder and defaults to the native provider; calling create()
// again on the now existing folder must also succeed.
TEST_F(StorageTest, NewManagerCreatesFolderAndStartsWithNative) {
  auto m = make(config());
  EXPECT_TRUE(fs::is_directory(store()));
  EXPECT_EQ(m.provider(), StorageProvider::OrvoNative);
  // An existing folder is no error.
  EXPECT_TRUE(StorageManager::create(config()).has_value());
}

// A plain file named orvochain takes the place of the parent folder, so making
// orvochain/nft_storage fails and create() must report io rather than throw.
TEST_F(StorageTest, FolderThatCannotBeCreatedIsAnIoError) {
  std::ofstream(dir_.path() / "orvochain") << "a file where the folder should be";
  auto m = StorageManager::create(config());
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().kind(), NftError::Kind::io);
}

// Each bad URL is tried once as the native endpoint and once as the IPFS endpoint, with the other
// left valid, so each field is checked on its own; scheme-less, non-HTTP and empty strings all
// count as invalid_input.
TEST_F(StorageTest, OnlyHttpEndpointsAreAccepted) {
  for (const char* url : {"file:///etc", "ftp://127.0.0.1:5001", "127.0.0.1:5001", ""}) {
    SCOPED_TRACE(url);
    auto native = StorageManager::create(config(url));
    ASSERT_FALSE(native.has_value());
    EXPECT_EQ(native.error().kind(), NftError::Kind::invalid_input);
    auto ipfs = StorageManager::create(config(orvo_test::closed_loopback_url(), url));
    ASSERT_FALSE(ipfs.has_value());
    EXPECT_EQ(ipfs.error().kind(), NftError::Kind::invalid_input);
  }
}

// Local and Arweave write content-addressed files. The empty upload yields a zero-byte file named
// after the empty-string hash, and identical bytes uploaded twice give the same URI. Arweave
// reuses that hash's file, so exactly two files remain.
TEST_F(StorageTest, LocalAndArweaveStoreByContentHash) {
  auto m = make(config());
  m.set_provider(StorageProvider::Local);
  auto empty = m.upload_file("");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, std::string("local://") + kEmptyHash);
  EXPECT_TRUE(fs::exists(store() / kEmptyHash));
  EXPECT_EQ(fs::file_size(store() / kEmptyHash), 0u);

  // The explicit length of 14 keeps the embedded NUL and the 0xff byte in the string, so hashing
  // and writing are checked as binary-safe.
  const std::string bytes("\x89PNG\r\n\0\xff binary", 14);
  const std::string hash = StorageManager::calculate_hash(bytes);
  ASSERT_EQ(hash.size(), 64u);
  auto first = m.upload_file(bytes);
  auto second = m.upload_file(bytes);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, "local://" + hash);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(read_all(store() / hash), bytes);

  m.set_provider(StorageProvider::Arweave);
  auto ar = m.upload_metadata(bytes);
  ASSERT_TRUE(ar.has_value());
  EXPECT_EQ(*ar, "ar://" + hash);
  // Same content, same file, whichever provider wrote it.
  EXPECT_EQ(file_count(store()), 2u);
}

// What the IPFS stand-in saw of the last upload.
struct IpfsCapture {
  // The handler runs on the server's thread, so every field is written there and read by the test
  // only under this mutex.
  std::mutex mutex;
  std::size_t requests = 0;
  std::size_t file_count = 0;
  std::size_t field_count = 0;
  std::string name, filename, content_type, content;
};

// The test expects exactly one request carrying a single multipart part named file. That part must
// have no filename, no content type and the raw bytes. The URI must take the reply's Hash field
// verbatim.
TEST_F(StorageTest, IpfsSendsOneFilePartAndUsesTheReturnedCid) {
  orvo_test::LoopbackHttpServer ipfs;
  IpfsCapture seen;
  ipfs.server().Post("/api/v0/add", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(seen.mutex);
    ++seen.requests;
    seen.file_count = req.files.size();
    if (req.has_file("file")) {
      auto f = req.get_file_value("file");
      seen.name = f.name;
      seen.filename = f.filename;
      seen.content_type = f.content_type;
      seen.content = f.content;
    }
    res.set_content(R"({"Name":"x","Hash":"QmTestCid123","Size":"5"})", "application/json");
  });
  ipfs.start();

  auto m = make(config(orvo_test::closed_loopback_url(), ipfs.url()));
  m.set_provider(StorageProvider::IPFS);
  // The payload holds a NUL and a CRLF followed by dashes, so text-based multipart framing would
  // mangle it.
  const std::string bytes("image\0bytes\r\n--x", 16);
  auto uri = m.upload_file(bytes);
  ASSERT_TRUE(uri.has_value()) << uri.error().full_text();
  EXPECT_EQ(*uri, "ipfs://QmTestCid123");
  std::lock_guard lock(seen.mutex);
  EXPECT_EQ(seen.requests, 1u);
  EXPECT_EQ(seen.file_count, 1u);
  EXPECT_EQ(seen.name, "file");
  EXPECT_EQ(seen.filename, "");
  EXPECT_EQ(seen.content_type, "");
  EXPECT_EQ(seen.content, bytes);
  EXPECT_EQ(file_count(store()), 0u) << "an accepted IPFS upload keeps no local copy";
}

TEST_F(StorageTest, IpfsFailuresFallBackToALocalCopy) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    const char* content_type;
    const char* error;
  };
  // Failures here are a non-2xx status, a non-JSON or empty body, a missing or non-string Hash, a
  // top-level array, and a Hash that is empty or carries path characters; each maps to the message
  // substring try_ipfs_upload must report.
  const Case cases[] = {
      {"server error", 500, "oops", "text/plain", "IPFS upload failed: 500 Internal Server Error"},
      {"html page", 200, "<html><body>gateway</body></html>", "text/html", "error decoding response body"},
      {"empty body", 200, "", "application/json", "error decoding response body"},
      {"no Hash", 200, R"({"Name":"x"})", "application/json", "No CID in IPFS response"},
      {"numeric Hash", 200, R"({"Hash":12})", "application/json", "No CID in IPFS response"},
      {"array", 200, R"([{"Hash":"Qm"}])", "application/json", "No CID in IPFS response"},
      {"empty Hash", 200, R"({"Hash":""})", "application/json", "Invalid CID in IPFS response"},
      {"path in Hash", 200, R"({"Hash":"../../etc"})", "application/json", "Invalid CID in IPFS response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server and manager per case keep one case's reply from leaking into the next; the
    // handler captures c by reference, which stays valid while the server lives inside the loop
    // body.
    orvo_test::LoopbackHttpServer ipfs;
    ipfs.server().Post("/api/v0/add", [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, c.content_type);
    });
    ipfs.start();
    auto m = make(config(orvo_test::closed_loopback_url(), ipfs.url()));
    m.set_provider(StorageProvider::IPFS);
    // Bytes differ per case, so each fallback writes its own hash-named file and the read-back
    // proves this case's copy.
    const std::string bytes = std::string("content for ") + c.name;
    const std::string hash = StorageManager::calculate_hash(bytes);

    auto attempt = m.try_ipfs_upload(bytes);
    ASSERT_FALSE(attempt.has_value());
    EXPECT_THAT(attempt.error().message(), HasSubstr(c.error));

    ::testing::internal::CaptureStdout();
    // After the direct attempt fails, upload_file must still succeed, naming the URI after the
    // local hash rather than any CID, and announce the fallback on stdout.
    auto uri = m.upload_file(bytes);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(uri.has_value());
    EXPECT_EQ(*uri, "ipfs://" + hash);
    EXPECT_EQ(read_all(store() / hash), bytes);
    EXPECT_THAT(out, HasSubstr("⚠️ Local IPFS not available: "));
    EXPECT_THAT(out, HasSubstr("💾 Stored locally (simulating IPFS): " + hash));
  }
}

// The first block uses the fixture's closed port to get a connect failure of kind transport. The
// second uses a listener that never answers, with a 300 ms request timeout. upload_file must still
// end with a local file once that timeout fires.
TEST_F(StorageTest, UnreachableOrSilentIpfsIsATransportFailure) {
  {
    auto m = make(config());  // nothing listens at the IPFS URL
    auto attempt = m.try_ipfs_upload("x");
    ASSERT_FALSE(attempt.has_value());
    EXPECT_EQ(attempt.error().message(), "Failed to connect to IPFS");
    EXPECT_EQ(attempt.error().kind(), NftError::Kind::transport);
  }
  {
    orvo_test::SilentListener silent;
    auto c = config(orvo_test::closed_loopback_url(), silent.url());
    c.timeouts.request = std::chrono::milliseconds(300);
    auto m = make(c);
    m.set_provider(StorageProvider::IPFS);
    auto uri = m.upload_file("stalled");
    ASSERT_TRUE(uri.has_value()) << "a stalled node ends in the timeout and the local copy";
    EXPECT_TRUE(fs::exists(store() / StorageManager::calculate_hash("stalled")));
  }
}

// One server answers every case; reply and status are shared with the handler thread, so both
// change only under the mutex before each request.
TEST_F(StorageTest, NativeUploadCountsOnlyWhenConfirmed) {
  std::mutex mutex;
  std::string last_body, last_type;
  std::string reply;  // set per case
  int status = 200;
  orvo_test::LoopbackHttpServer native;
  native.server().Post("/storage/upload", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    last_body = req.body;
    last_type = req.get_header_value("Content-Type");
    res.status = status;
    res.set_content(reply, "application/json");
  });
  native.start();
  auto m = make(config(native.url()));
  ASSERT_EQ(m.provider(), StorageProvider::OrvoNative);

  const std::string bytes("\x01\x02\x03 native", 10);
  const std::string hash = StorageManager::calculate_hash(bytes);
  {
    std::lock_guard lock(mutex);
    // The first reply echoes the exact content hash with stored set to true; the test treats this
    // as a confirmed native upload, which leaves no local file.
    reply = R"({"hash":")" + hash + R"(","stored":true})";
  }
  auto uri = m.upload_file(bytes);
  ASSERT_TRUE(uri.has_value());
  EXPECT_EQ(*uri, "orvo://" + hash);
  EXPECT_EQ(file_count(store()), 0u) << "a confirmed upload keeps no local copy";
  {
    std::lock_guard lock(mutex);
    // The request body is JSON carrying the payload under data and its hash under hash, in that
    // key order.
    EXPECT_EQ(last_body, R"({"data":"AQIDIG5hdGl2ZQ==","hash":")" + hash + R"("})");
    EXPECT_THAT(last_type, HasSubstr("application/json"));
  }

  struct Case {
    const char* name;
    int status;
    std::string reply;
  };
  // Each refusal must fail try_orvo_upload: a JSON-RPC error, empty or HTML bodies, a wrong hash,
  // an error field even beside the right hash, and a 503 even with the right hash.
  const Case refusals[] = {
      // What the node's own RPC port answers to any POST it cannot read.
      {"json-rpc error", 200, R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
      {"empty 200", 200, ""},
      {"html 200", 200, "<html>ok</html>"},
      {"other hash", 200, R"({"hash":"00"})"},
      {"error beside hash", 200, R"({"error":"disk full","hash":")" + hash + R"("})"},
      {"server error", 503, R"({"hash":")" + hash + R"("})"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    // Removing the file first makes the read-back below prove that this case wrote it, not an
    // earlier one.
    fs::remove(store() / hash);
    {
      std::lock_guard lock(mutex);
      reply = c.reply;
      status = c.status;
    }
    // The direct attempt exposes the refusal; upload_file still returns the orvo URI, so only the
    // local file tells the two outcomes apart.
    EXPECT_FALSE(m.try_orvo_upload(native.url("/storage/upload"), bytes, hash).has_value());
    auto fallback = m.upload_file(bytes);
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(*fallback, "orvo://" + hash) << "the URI looks the same either way";
    EXPECT_EQ(read_all(store() / hash), bytes) << "an unconfirmed upload leaves a local copy";
  }
}

// The answers of the IPFS node and of the native service, in every hostile
// shape: an answer longer than a storage answer can be, or whose document would
// take more memory than it ever needs, fails the attempt naming its source,
// and the upload goes on with the local copy; the longest answer still counts.
TEST_F(StorageTest, AnswersOfEveryShapeStayWithinWhatAStorageAnswerCanBe) {
  using orvochain_fullnode_wallet::storage::kMaxStorageReplyBytes;
  using orvochain_fullnode_wallet::storage::kMaxStorageReplyDocumentBytes;
  // One hostile server backs both endpoints, and the same manager is reused across every shape and
  // both sources.
  orvo_test::HostileReplyServer hostile;
  auto m = make(config(hostile.url(), hostile.url()));
  const std::string bytes = "image bytes";
  const std::string hash = StorageManager::calculate_hash(bytes);
  struct Source {
    const char* name;
    StorageProvider provider;
    std::function<orvochain_fullnode_wallet::NftResult<std::string>()> attempt;
  };
  // Each source pairs the provider upload_file will use with a direct attempt at that provider, so
  // the error text is checked first and the fallback seen after.
  const Source sources[] = {
      {"IPFS", StorageProvider::IPFS, [&] { return m.try_ipfs_upload(bytes); }},
      {"Orvo Storage", StorageProvider::OrvoNative,
       [&] { return m.try_orvo_upload(hostile.url("/storage/upload"), bytes, hash); }},
  };
  for (const auto& source : sources) {
    m.set_provider(source.provider);
    // hostile_shapes is given the reply byte cap and yields replies tagged too_long, too_large or
    // too_deep, each matched to its own expected error text.
    for (const auto& shape : orvo_test::hostile_shapes(kMaxStorageReplyBytes)) {
      SCOPED_TRACE(::testing::Message() << source.name << ", " << shape.name);
      hostile.reply(shape);
      const auto attempt = source.attempt();
      ASSERT_FALSE(attempt.has_value());
      // too_large is matched as a substring of the full text, while too_long must equal the full
      // error text exactly.
      const std::string too_large =
          fmt::format("the reply from {} would take more than the {} bytes of memory a storage answer can take once read",
                      source.name, kMaxStorageReplyDocumentBytes);
      switch (shape.outcome) {
        case orvo_test::HostileOutcome::too_long:
          EXPECT_EQ(attempt.error().full_text(),
                    fmt::format("the reply from {} is longer than the {} bytes a storage answer can be", source.name,
                                kMaxStorageReplyBytes));
          break;
        case orvo_test::HostileOutcome::too_large:
          EXPECT_THAT(attempt.error().full_text(), HasSubstr(too_large));
          break;
        case orvo_test::HostileOutcome::too_deep:
          // Nesting beyond 128 levels is rejected by depth, apart from either byte cap.
          EXPECT_THAT(attempt.error().full_text(), HasSubstr("nesting deeper than 128 levels"));
          break;
      }
      fs::remove(store() / hash);
      auto uri = m.upload_file(bytes);
      ASSERT_TRUE(uri.has_value()) << uri.error().full_text();
      EXPECT_EQ(read_all(store() / hash), bytes) << "the local copy stands in";
    }
  }

  // The longest answers a storage service may give still count.
  const std::string pad(kMaxStorageReplyBytes - 100, ' ');
  // Padding to 100 bytes under the cap keeps the whole reply within kMaxStorageReplyBytes, so a
  // valid answer near the limit must still parse and yield its hash.
  hostile.reply(R"({"Hash":"QmLongAnswer",)" + pad + R"("Name":""})", true);
  EXPECT_EQ(m.try_ipfs_upload(bytes), "QmLongAnswer");
  // The native reply adds a near-cap note field beside the right hash; it must still count as
  // confirmed and return the orvo URI.
  hostile.reply(R"({"hash":")" + hash + R"(","note":")" + std::string(kMaxStorageReplyBytes - 100, 'n') + R"("})",
                true);
  EXPECT_EQ(m.try_orvo_upload(hostile.url("/storage/upload"), bytes, hash), "orvo://" + hash);
}

// A storage service that answers with a redirect to another local service:
// the upload goes nowhere else, the attempt fails with the redirect's status,
// and the local copy stands in.
TEST_F(StorageTest, ARedirectIsAFailedUploadAndTheOtherServiceHearsNothing) {
  orvo_test::HostileReplyServer elsewhere;
  orvo_test::HostileReplyServer service;
  // service answers every request with a 307 pointing at elsewhere; the manager must not follow
  // it.
  service.redirect(elsewhere.url("/api/v0/add"), 307);
  auto m = make(config(service.url(), service.url()));
  const std::string hash = StorageManager::calculate_hash("redirected");
  auto ipfs = m.try_ipfs_upload("redirected");
  ASSERT_FALSE(ipfs.has_value());
  EXPECT_EQ(ipfs.error().message(), "IPFS upload failed: 307 Temporary Redirect");
  auto native = m.try_orvo_upload(service.url("/storage/upload"), "redirected", hash);
  ASSERT_FALSE(native.has_value());
  EXPECT_EQ(native.error().message(), "Orvo Storage upload failed: 307 Temporary Redirect");
  EXPECT_EQ(m.upload_file("redirected"), "orvo://" + hash);
  EXPECT_EQ(read_all(store() / hash), "redirected");
  // Three requests reach service: the IPFS attempt, the direct native attempt and the native
  // attempt inside upload_file. elsewhere sees none, so no redirect was followed.
  EXPECT_EQ(service.requests(), 3);
  EXPECT_EQ(elsewhere.requests(), 0);
}

// With the default native provider and nothing listening, upload_metadata logs its attempt and the
// fallback, returns the orvo URI and writes the local file.
TEST_F(StorageTest, NativeUnreachableStoresLocally) {
  auto m = make(config());
  ::testing::internal::CaptureStdout();
  auto uri = m.upload_metadata("{}");
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(uri.has_value());
  const std::string hash = StorageManager::calculate_hash("{}");
  EXPECT_EQ(*uri, "orvo://" + hash);
  EXPECT_EQ(read_all(store() / hash), "{}");
  EXPECT_THAT(out, HasSubstr("📤 Uploading metadata to OrvoNative"));
  EXPECT_THAT(out, HasSubstr("⚠️ Orvo Storage not available: Failed to connect to Orvo Storage, storing locally..."));
}

// With the cap set to 8 bytes, nine bytes fail with too_large for every provider while exactly
// eight succeed. Each provider here ends with the same hash-named local file for the eight-byte
// content, so exactly one file remains.
TEST_F(StorageTest, OversizedContentIsRefusedEverywhere) {
  auto c = config();
  c.max_content_bytes = 8;
  auto m = make(c);
  for (auto p : {StorageProvider::IPFS, StorageProvider::Arweave, StorageProvider::OrvoNative, StorageProvider::Local}) {
    m.set_provider(p);
    auto uri = m.upload_file("123456789");
    ASSERT_FALSE(uri.has_value());
    EXPECT_EQ(uri.error().kind(), NftError::Kind::too_large);
    EXPECT_TRUE(m.upload_file("12345678").has_value()) << "the cap itself is allowed";
  }
  EXPECT_EQ(file_count(store()), 1u);
}

// Deleting the store folder after creation makes every local write fail. Local, and native and
// IPFS once their remote attempts to the closed port fail, must then return an io error instead of
// a URI.
TEST_F(StorageTest, LocalWriteFailureIsAnErrorWithoutUri) {
  auto m = make(config());
  fs::remove_all(store());
  for (auto p : {StorageProvider::Local, StorageProvider::OrvoNative, StorageProvider::IPFS}) {
    m.set_provider(p);
    auto uri = m.upload_file("lost");
    ASSERT_FALSE(uri.has_value());
    EXPECT_EQ(uri.error().kind(), NftError::Kind::io);
  }
}

}  // namespace
