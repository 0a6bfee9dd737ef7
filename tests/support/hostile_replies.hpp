// Replies of hostile shapes for the readers of small JSON records from outside
// (peer lists, the IP echo, storage answers, the node's answer to a
// deployment), and a loopback server that answers every request with one of
// them, its length announced or sent in chunks, or with a redirect.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/loopback_http.hpp"

namespace orvo_test {

// As large as a reply may be within the client's 32 MiB cap.
inline constexpr std::size_t kHostileReplyBytes = 30u << 20;

// "[unit,unit,...]" of at most `bytes` bytes.
inline std::string json_list_of(std::string_view unit, std::size_t bytes) {
  if (bytes < unit.size() + 2) return "[]";
  const std::size_t count = (bytes - 1) / (unit.size() + 1);  // "[" and each unit with a comma or "]"
  std::string items(count * (unit.size() + 1), ',');
  for (std::size_t i = 0; i < count; ++i) items.replace(i * (unit.size() + 1), unit.size(), unit);
  items.back() = ']';
  return "[" + items;
}

// What a reader makes of a shape: its text is past the bound, its document
// would be, or it is refused as too deep (unless its document passes a small
// bound first: some 80 bytes a level).
enum class HostileOutcome { too_long, too_large, too_deep };

struct HostileShape {
  const char* name;
  std::shared_ptr<const std::string> body;
  bool chunked;  // no length announced: the reader sees the size only as it reads
  HostileOutcome outcome;
  bool endless = false;  // after the body the reply goes on, sending nothing, until the server stops
};

// The shapes that every reader of a record whose reply may be `text_bytes`
// long is tried with. The 30 MiB bodies are built once for all callers.
inline std::vector<HostileShape> hostile_shapes(std::size_t text_bytes) {
  static const auto empty_arrays = std::make_shared<const std::string>(json_list_of("[]", kHostileReplyBytes));
  static const auto spaces = std::make_shared<const std::string>(std::string(kHostileReplyBytes, ' ') + "{}");
  const std::size_t depth = std::min<std::size_t>(1000, text_bytes / 2 - 1);
  return {
      {"30 MiB of empty arrays", empty_arrays, false, HostileOutcome::too_long},
      {"30 MiB of empty arrays in chunks", empty_arrays, true, HostileOutcome::too_long},
      {"30 MiB of spaces in chunks", spaces, true, HostileOutcome::too_long},
      {"empty arrays filling the text bound",
       std::make_shared<const std::string>(json_list_of("[]", text_bytes)), true, HostileOutcome::too_large},
      {"deep nesting",
       std::make_shared<const std::string>(std::string(depth, '[') + std::string(depth, ']')), false,
       HostileOutcome::too_deep},
      // Dropped as soon as it passes the bound, not when the request times out.
      {"one byte past the text bound, and then nothing", std::make_shared<const std::string>(text_bytes + 1, ' '),
       true, HostileOutcome::too_long, true},
  };
}

// Answers every GET and POST, on any path, with the body it was last given
// (status 200), or with a redirect; counts the requests it received.
class HostileReplyServer {
 public:
  HostileReplyServer() {
    const auto serve = [this](const httplib::Request&, httplib::Response& res) { answer(res); };
    srv_.server().Get(".*", serve);
    srv_.server().Post(".*", serve);
    srv_.start();
  }
  // Stopped before the members its handlers use are gone.
  ~HostileReplyServer() {
    stopping_ = true;
    srv_.stop();
  }

  void reply(std::string body, bool chunked = false) {
    reply(std::make_shared<const std::string>(std::move(body)), chunked);
  }
  void reply(std::shared_ptr<const std::string> body, bool chunked, bool endless = false) {
    std::lock_guard lock(mutex_);
    body_ = std::move(body);
    chunked_ = chunked;
    endless_ = endless;
    redirect_status_ = 0;
  }
  void reply(const HostileShape& shape) { reply(shape.body, shape.chunked, shape.endless); }
  void redirect(std::string location, int status) {
    std::lock_guard lock(mutex_);
    location_ = std::move(location);
    redirect_status_ = status;
  }

  int requests() const { return requests_.load(); }
  std::string url(std::string_view path = "") const { return srv_.url(path); }
  int port() const { return srv_.port(); }

 private:
  void answer(httplib::Response& res) {
    ++requests_;
    std::lock_guard lock(mutex_);
    if (redirect_status_ != 0) {
      res.set_redirect(location_, redirect_status_);
      return;
    }
    auto body = body_;
    const auto provide = [this, body, endless = endless_](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= body->size()) {
        if (endless && !stopping_ && sink.is_writable()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          return true;
        }
        sink.done();
        return true;
      }
      return sink.write(body->data() + offset, std::min<std::size_t>(body->size() - offset, 64u << 10));
    };
    if (chunked_) {
      res.set_chunked_content_provider("application/json", provide);
    } else {
      res.set_content_provider(body->size(), "application/json",
                               [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return provide(offset, sink);
                               });
    }
  }

  LoopbackHttpServer srv_;
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::shared_ptr<const std::string> body_ = std::make_shared<const std::string>("{}");
  bool chunked_ = false;
  bool endless_ = false;
  std::atomic<bool> stopping_{false};
  std::string location_;
  int redirect_status_ = 0;
};

}  // namespace orvo_test
