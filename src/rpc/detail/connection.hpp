// One accepted connection: read one request, answer it, write the answer, shut
// down the send side, drain, close. Everything runs on the thread of the event
// loop that accepted it; a request that must wait for the chain store (or is
// not quick, see MethodKind) is dispatched on a worker, and its answer comes
// back to the loop. While it is away the connection has nothing pending.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "rpc/answer_text.hpp"
#include "rpc/detail/asio.hpp"
#include "rpc/detail/event_loop.hpp"
#include "rpc/http_framing.hpp"
#include "rpc/method_table.hpp"
#include "rpc/request_reader.hpp"

namespace orvochain_fullnode_wallet::rpc::detail {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // `socket` belongs to `loop`'s io_context.
  Connection(EventLoop& loop, asio::ip::tcp::socket socket, const asio::ip::tcp::endpoint& peer);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void start();

 private:
  void arm_timer(std::chrono::milliseconds after, void (Connection::*on_expiry)());
  // Reads what the socket holds, then waits for more until the request is complete.
  void read();
  void wait_readable();
  // End of stream or the read timeout: answers what has arrived, if anything.
  void end_of_request();
  void on_read_timeout();
  void send_continue();
  void answer();
  void answer_on_worker();
  void respond(AnswerText response);
  void write();
  void on_write_timeout();
  void drain();
  void close();
  void fail(std::string_view what);

  EventLoop& loop_;
  asio::ip::tcp::socket socket_;
  asio::steady_timer timer_;
  RequestReader reader_;
  std::string peer_;  // "address:port", for log records
  bool read_timed_out_ = false;
  bool write_timed_out_ = false;
  bool closed_ = false;
  unsigned timer_generation_ = 0;  // a re-armed timer ignores the expiry of its previous arming
  RequestContext context_;
  std::string request_text_;  // the request, decoded; framed_ views into it
  FramedRequest framed_;
  AnswerText response_;  // a cached block result in it is shared with the cache and other connections
};

}  // namespace orvochain_fullnode_wallet::rpc::detail
