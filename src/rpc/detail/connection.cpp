/*
 * Serves one accepted connection through a single request. Non-blocking reads fill a RequestReader
 * until the request is complete, the stream ends or the read deadline passes. The request is then
 * framed and dispatched, inline when possible and on a worker otherwise; the answer is written,
 * the send side is shut and leftover input is drained before close. Every pending handler holds a
 * shared_ptr to the connection and returns early once closed_ is set. One timer serves the read,
 * write and drain deadlines in turn.
 */
#include "rpc/detail/connection.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

#include "platform/log.hpp"
#include "rpc/dispatcher.hpp"
#include "rpc/utf8_text.hpp"

namespace orvochain_fullnode_wallet::rpc::detail {
namespace {

// Sent when the reader says the client is waiting for permission to send its body; reading resumes
// once this is written.
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

bool would_block(const asio::error_code& ec) {
  return ec == asio::error::would_block || ec == asio::error::try_again;
}

}  // namespace

Connection::Connection(EventLoop& loop, asio::ip::tcp::socket socket, const asio::ip::tcp::endpoint& peer)
    : loop_(loop),
      socket_(std::move(socket)),
      timer_(loop.io()),
      peer_(fmt::format("{}:{}", peer.address().to_string(), peer.port())) {
  context_.loopback = peer.address().is_loopback();
}

Connection::~Connection() {
  asio::error_code ignored;
  socket_.close(ignored);
  loop_.connection_closed();
}

// read() calls read_some synchronously, so a blocking socket would stall this loop's thread on an
// idle client. The deadline armed below covers the whole request, across all partial reads.
void Connection::start() {
  asio::error_code ec;
  // Reads are tried at once and waited for only when the socket has nothing.
  socket_.non_blocking(true, ec);
  if (ec) {
    fail(ec.message());
    return;
  }
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);
  arm_timer(loop_.settings().read_timeout, &Connection::on_read_timeout);
  read();
}

// Each arming takes a new generation, and answer() and close() bump it too. An expiry already
// queued before a re-arm or cancel therefore finds another generation and does nothing. Example:
// the read timer is armed as 1, answer() moves it to 2, and the late expiry is dropped.
void Connection::arm_timer(std::chrono::milliseconds after, void (Connection::*on_expiry)()) {
  const unsigned generation = ++timer_generation_;
  timer_.expires_after(after);
  timer_.async_wait([self = shared_from_this(), generation, on_expiry](const asio::error_code& ec) {
    if (ec || generation != self->timer_generation_ || self->closed_) return;
    (self.get()->*on_expiry)();
  });
}

void Connection::read() {
  const auto scratch = loop_.scratch();
  for (;;) {
    asio::error_code ec;
    const std::size_t n = socket_.read_some(asio::buffer(scratch.data(), std::min(scratch.size(), reader_.room())), ec);
    if (would_block(ec)) {
      wait_readable();
      return;
    }
    if (ec == asio::error::eof) {
      end_of_request();
      return;
    }
    if (ec) {
      fail(ec.message());
      return;
    }
    if (reader_.append(std::string_view(scratch.data(), n))) {
      answer();
      return;
    }
    // Returning here keeps reads from running during the continue write; its completion calls
    // read() again.
    if (reader_.take_continue_request()) {
      send_continue();
      return;
    }
  }
}

void Connection::wait_readable() {
  // The timer may have expired while this connection was busy, with no wait to cancel.
  if (read_timed_out_) {
    end_of_request();
    return;
  }
  // Waiting for readability instead of reading asynchronously keeps every read in read() and the
  // loop's scratch buffer. An abort with read_timed_out_ set is the timer's cancel.
  socket_.async_wait(asio::ip::tcp::socket::wait_read, [self = shared_from_this()](const asio::error_code& ec) {
    if (self->closed_) return;
    if (!ec) {
      self->read();
    } else if (ec == asio::error::operation_aborted && self->read_timed_out_) {
      self->end_of_request();
    } else {
      self->fail(ec.message());
    }
  });
}

// A client that closes or times out before sending anything gets no answer; a partly received
// request is still framed and answered.
void Connection::end_of_request() {
  if (reader_.size() == 0) {
    close();
  } else {
    answer();
  }
}

void Connection::on_read_timeout() {
  read_timed_out_ = true;
  asio::error_code ignored;
  socket_.cancel(ignored);  // the pending wait completes with operation_aborted
}

void Connection::send_continue() {
  asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                    [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                      if (self->closed_) return;
                      if (ec) {
                        self->fail(ec.message());
                        return;
                      }
                      self->read();
                    });
}

void Connection::answer() {
  ++timer_generation_;  // the read deadline no longer applies
  timer_.cancel();
  if (auto head = reader_.http_head()) context_.has_origin = header_value(*head, "Origin").has_value();
  const auto& settings = loop_.settings();
  try {
    // Read before the reader is replaced. request_text_ then holds the text that framed_ views
    // until respond() clears it.
    const bool over_limit = reader_.over_limit();
    request_text_ = decode_utf8_lossy(reader_.bytes());
    reader_ = RequestReader(0);  // its bytes are no longer needed
    framed_ = frame_request(request_text_, peer_, over_limit);
    if (!framed_.json_text) {
      respond(finish_answer(std::move(framed_), {}));
      return;
    }
    // Answered right here when the method is quick and the chain store's lock
    // is free; otherwise the wait happens on a worker, and this loop goes on
    // serving its other connections.
    if (auto dispatched = try_process_rpc_request(*framed_.json_text, settings.chain, context_, *settings.methods)) {
      respond(finish_answer(std::move(framed_), std::move(*dispatched)));
      return;
    }
  } catch (const std::exception& e) {
    fail(e.what());
    return;
  }
  // Reached only when the quick try returned empty, which has changed nothing, so the worker runs
  // the whole request again.
  answer_on_worker();
}

void Connection::answer_on_worker() {
  // The worker may block on the chain store's lock. Its result is posted back so respond() runs on
  // the loop thread, and a failed dispatch closes without an answer.
  asio::post(*loop_.settings().workers, [self = shared_from_this()]() mutable {
    // The loop leaves this connection alone until the answer is posted back.
    AnswerText dispatched;
    bool ok = true;
    try {
      const auto& settings = self->loop_.settings();
      dispatched = process_rpc_answer(*self->framed_.json_text, settings.chain, self->context_, *settings.methods);
    } catch (const std::exception& e) {
      orvo_log::error(kListenerLogTarget, "RPC connection error from {}: {}", self->peer_, e.what());
      ok = false;
    }
    auto& io = self->loop_.io();
    asio::post(io, [self = std::move(self), dispatched = std::move(dispatched), ok]() mutable {
      if (!ok) {
        self->close();
        return;
      }
      self->respond(finish_answer(std::move(self->framed_), std::move(dispatched)));
    });
  });
}

void Connection::respond(AnswerText response) {
  request_text_ = {};
  if (response.empty()) {
    close();
    return;
  }
  response_ = std::move(response);
  write();
}

void Connection::write() {
  if (closed_) return;
  arm_timer(loop_.settings().write_timeout, &Connection::on_write_timeout);
  const auto pieces = response_.pieces();
  // AnswerText's three pieces go out in one gather write, so a shared cached result is sent from
  // its own buffer.
  const std::array<asio::const_buffer, 3> buffers = {asio::buffer(pieces[0]), asio::buffer(pieces[1]),
                                                     asio::buffer(pieces[2])};
  asio::async_write(socket_, buffers,
                    [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                      if (self->closed_) return;
                      if (ec) {
                        self->fail(self->write_timed_out_ ? std::string("write timed out") : ec.message());
                        return;
                      }
                      self->response_ = {};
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
  asio::error_code ec;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  arm_timer(loop_.settings().drain_timeout, &Connection::close);
  // Discard reads all that is buffered, then moves itself, shared_ptr included, into a new
  // readability wait. The drain ends at the peer's close, at an error, or at the drain deadline,
  // which calls close.
  struct Discard {
    std::shared_ptr<Connection> self;
    void operator()(const asio::error_code& ec) {
      if (self->closed_) return;
      if (ec) {
        self->close();
        return;
      }
      const auto scratch = self->loop_.scratch();
      for (;;) {
        asio::error_code read_ec;
        self->socket_.read_some(asio::buffer(scratch.data(), scratch.size()), read_ec);
        if (would_block(read_ec)) break;
        if (read_ec) {  // the peer's close, or a reset
          self->close();
          return;
        }
      }
      auto& socket = self->socket_;
      socket.async_wait(asio::ip::tcp::socket::wait_read, std::move(*this));
    }
  };
  Discard{shared_from_this()}(asio::error_code());
}

// Idempotent. Closing aborts pending operations, whose handlers return on closed_, and the object
// lives until they release their shared_ptrs.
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
