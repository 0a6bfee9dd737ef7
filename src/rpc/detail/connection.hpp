// One accepted connection: read one request, answer it on a worker thread,
// write the answer, shut down the send side, drain, close. All socket and timer
// work runs on the connection's strand.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/chain.hpp"
#include "rpc/detail/asio.hpp"
#include "rpc/method_table.hpp"
#include "rpc/request_reader.hpp"

namespace orvochain_fullnode_wallet::rpc::detail {

// What every connection of one listener shares. Owned by the listener, which
// keeps it alive until its io_context (and with it every connection) is gone.
struct ConnectionShared {
  orvochain_core::SharedBlockchain chain;
  const MethodTable* methods = nullptr;
  std::chrono::milliseconds read_timeout{};
  std::chrono::milliseconds write_timeout{};
  std::chrono::milliseconds drain_timeout{};
  asio::thread_pool* workers = nullptr;   // runs the request handlers
  std::function<void()> connection_closed;  // called once from each connection's destructor
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // `socket` must have been accepted with a strand as its executor.
  Connection(asio::ip::tcp::socket socket, ConnectionShared& shared);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void start();

 private:
  void begin();
  void arm_timer(std::chrono::milliseconds after, void (Connection::*on_expiry)());
  void read_more();
  void on_read(const asio::error_code& ec, std::size_t n);
  void on_read_timeout();
  void send_continue();
  void answer();
  // The full answer text; empty when building it failed (then the connection just closes).
  [[nodiscard]] std::string build_response(const RequestContext& context) const;
  void respond(std::string response);
  void write(std::string response);
  void on_write_timeout();
  void drain();
  void close();
  void fail(std::string_view what);

  asio::ip::tcp::socket socket_;
  asio::steady_timer timer_;
  ConnectionShared& shared_;
  RequestReader reader_;
  std::string peer_;  // "address:port", for log records
  bool loopback_ = false;
  bool read_timed_out_ = false;
  bool write_timed_out_ = false;
  bool closed_ = false;
  unsigned timer_generation_ = 0;  // a re-armed timer ignores the expiry of its previous arming
  std::string response_;
  std::array<char, 4096> drain_buffer_{};
};

}  // namespace orvochain_fullnode_wallet::rpc::detail
