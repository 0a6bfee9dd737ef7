#include "rpc/detail/connection.hpp"

#include <fmt/format.h>

#include <exception>
#include <utility>

#include "platform/log.hpp"
#include "rpc/dispatcher.hpp"
#include "rpc/http_framing.hpp"
#include "rpc/utf8_text.hpp"

namespace orvochain_fullnode_wallet::rpc::detail {
namespace {

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace

Connection::Connection(asio::ip::tcp::socket socket, ConnectionShared& shared)
    : socket_(std::move(socket)), timer_(socket_.get_executor()), shared_(shared) {}

Connection::~Connection() {
  asio::error_code ignored;
  socket_.close(ignored);
  if (shared_.connection_closed) shared_.connection_closed();
}

void Connection::start() {
  // The acceptor runs on its own strand; everything of this connection runs on its strand.
  asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->begin(); });
}

void Connection::begin() {
  asio::error_code ec;
  const auto endpoint = socket_.remote_endpoint(ec);
  if (ec) {  // the peer is already gone
    close();
    return;
  }
  peer_ = fmt::format("{}:{}", endpoint.address().to_string(), endpoint.port());
  loopback_ = endpoint.address().is_loopback();
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);
  arm_timer(shared_.read_timeout, &Connection::on_read_timeout);
  read_more();
}

void Connection::arm_timer(std::chrono::milliseconds after, void (Connection::*on_expiry)()) {
  const unsigned generation = ++timer_generation_;
  timer_.expires_after(after);
  timer_.async_wait([self = shared_from_this(), generation, on_expiry](const asio::error_code& ec) {
    if (ec || generation != self->timer_generation_ || self->closed_) return;
    (self.get()->*on_expiry)();
  });
}

void Connection::read_more() {
  auto space = reader_.free_space();
  socket_.async_read_some(asio::buffer(space.data(), space.size()),
                          [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                            self->on_read(ec, n);
                          });
}

void Connection::on_read(const asio::error_code& ec, std::size_t n) {
  if (closed_) return;
  if (!ec) {
    if (reader_.commit(n)) {
      answer();
    } else if (reader_.take_continue_request()) {
      send_continue();
    } else {
      read_more();
    }
    return;
  }
  // End of stream or the read timeout: answer what has arrived, if anything.
  if (ec == asio::error::eof || (ec == asio::error::operation_aborted && read_timed_out_)) {
    if (reader_.size() == 0) {
      close();
    } else {
      answer();
    }
    return;
  }
  fail(ec.message());
}

void Connection::on_read_timeout() {
  read_timed_out_ = true;
  asio::error_code ignored;
  socket_.cancel(ignored);  // the pending read completes with operation_aborted
}

void Connection::send_continue() {
  asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                    [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                      if (self->closed_) return;
                      if (ec) {
                        self->fail(ec.message());
                        return;
                      }
                      self->read_more();
                    });
}

void Connection::answer() {
  ++timer_generation_;  // the read deadline no longer applies
  timer_.cancel();
  RequestContext context;
  context.loopback = loopback_;
  if (auto head = reader_.http_head()) context.has_origin = header_value(*head, "Origin").has_value();

  // When the chain store is free the handler will get its lock at once, so the
  // request is answered right here and two thread hand-offs are saved. When it
  // is busy (a sync, a block, a long write method), the wait happens on a worker
  // so that this I/O thread keeps serving sockets and timers. The probe is only
  // a hint: should the lock be taken in between, this thread waits for one operation.
  const bool chain_free = shared_.chain->try_lock().has_value();
  if (chain_free) {
    respond(build_response(context));
    return;
  }
  asio::post(*shared_.workers, [self = shared_from_this(), context] {
    std::string response = self->build_response(context);
    auto executor = self->socket_.get_executor();
    asio::post(executor, [self = std::move(self), response = std::move(response)]() mutable {
      self->respond(std::move(response));
    });
  });
}

std::string Connection::build_response(const RequestContext& context) const {
  try {
    const std::string text = decode_utf8_lossy(reader_.bytes());
    return answer_request(text, peer_, [&](std::string_view json_text) {
      return process_rpc_request(json_text, shared_.chain, context, *shared_.methods);
    });
  } catch (const std::exception& e) {
    orvo_log::error(kListenerLogTarget, "RPC connection error from {}: {}", peer_, e.what());
  }
  return {};
}

void Connection::respond(std::string response) {
  if (response.empty()) {
    close();
  } else {
    write(std::move(response));
  }
}

void Connection::write(std::string response) {
  if (closed_) return;
  response_ = std::move(response);
  arm_timer(shared_.write_timeout, &Connection::on_write_timeout);
  asio::async_write(socket_, asio::buffer(response_),
                    [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                      if (self->closed_) return;
                      if (ec) {
                        self->fail(self->write_timed_out_ ? std::string("write timed out") : ec.message());
                        return;
                      }
                      self->drain();
                    });
}

void Connection::on_write_timeout() {
  write_timed_out_ = true;
  asio::error_code ignored;
  socket_.cancel(ignored);
}

void Connection::drain() {
  // Closing a socket with unread input makes the kernel send a reset, which can
  // destroy the answer before the peer reads it. Shut down our side, then read
  // and discard until the peer closes or the drain time runs out.
  asio::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  arm_timer(shared_.drain_timeout, &Connection::close);
  struct Reader {
    std::shared_ptr<Connection> self;
    void operator()(const asio::error_code& ec, std::size_t) {
      if (self->closed_) return;
      if (ec) {
        self->close();
        return;
      }
      auto* c = self.get();
      c->socket_.async_read_some(asio::buffer(c->drain_buffer_), std::move(*this));
    }
  };
  socket_.async_read_some(asio::buffer(drain_buffer_), Reader{shared_from_this()});
}

void Connection::close() {
  if (closed_) return;
  closed_ = true;
  ++timer_generation_;
  timer_.cancel();
  asio::error_code ignored;
  socket_.close(ignored);
}

void Connection::fail(std::string_view what) {
  orvo_log::error(kListenerLogTarget, "RPC connection error from {}: {}", peer_, what);
  close();
}

}  // namespace orvochain_fullnode_wallet::rpc::detail
