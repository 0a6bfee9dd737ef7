#include "rpc/request_reader.hpp"

#include <algorithm>

namespace orvochain_fullnode_wallet::rpc {
namespace {

bool equals_ignore_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

RequestReader::RequestReader(std::size_t limit) : limit_(limit) {}

bool RequestReader::append(std::string_view bytes) {
  if (complete_) return true;
  buffer_.append(bytes.substr(0, room()));
  assess();
  return complete_;
}

bool RequestReader::take_continue_request() {
  if (kind_ != Kind::http || complete_ || !expects_continue_ || continue_taken_) return false;
  continue_taken_ = true;
  return true;
}

std::optional<std::string_view> RequestReader::http_head() const {
  if (!head_end_) return std::nullopt;
  return bytes().substr(0, *head_end_);
}

void RequestReader::assess() {
  if (kind_ == Kind::undecided) {
    const auto text = bytes();
    if (is_http_request(text)) {
      kind_ = Kind::http;
    } else if (!is_http_method_prefix(text)) {
      kind_ = Kind::raw;
    }
  }
  if (kind_ == Kind::http) assess_http();
  if (kind_ == Kind::raw) assess_raw();
  if (buffer_.size() == limit_) complete_ = true;
}

void RequestReader::assess_http() {
  if (head_end_) return;  // the declared body ends at limit_
  const auto text = bytes();
  auto pos = text.find("\r\n\r\n", head_search_from_);
  if (pos == std::string_view::npos) {
    // The separator may straddle this read and the next.
    head_search_from_ = text.size() >= 3 ? text.size() - 3 : 0;
    return;
  }
  head_end_ = pos + 4;
  const auto head = text.substr(0, *head_end_);
  if (auto expect = header_value(head, "Expect")) expects_continue_ = equals_ignore_case(*expect, "100-continue");
  const auto declared = declared_body(head);
  switch (declared.kind) {
    case DeclaredBody::Kind::none:
      complete_ = true;  // the body is what came with the head
      return;
    case DeclaredBody::Kind::unclear:
      // Refused at the head: where its body ends is unknown, so none of it is taken.
      buffer_.resize(*head_end_);
      complete_ = true;
      return;
    case DeclaredBody::Kind::length:
      if (declared.length > limit_ - *head_end_) {
        over_limit_ = true;
        complete_ = true;
        return;
      }
      // Exactly the declared body: bytes that came past it are not this
      // request's, and no later read takes more, however the bytes arrive.
      limit_ = *head_end_ + static_cast<std::size_t>(declared.length);
      if (buffer_.size() > limit_) buffer_.resize(limit_);
      return;
  }
}

void RequestReader::assess_raw() {
  const auto text = bytes();
  for (; scanned_ < text.size(); ++scanned_) {
    const char c = text[scanned_];
    if (!started_) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      if (c != '{' && c != '[') {
        // Not an object or array: whatever follows, this is no request.
        complete_ = true;
        return;
      }
      started_ = true;
      depth_ = 1;
      continue;
    }
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
      continue;
    }
    if (c == '"') {
      in_string_ = true;
    } else if (c == '{' || c == '[') {
      ++depth_;
    } else if (c == '}' || c == ']') {
      if (--depth_ == 0) {
        // Keep whatever else this read brought: trailing junk must still fail the parse.
        complete_ = true;
        return;
      }
    }
  }
}

}  // namespace orvochain_fullnode_wallet::rpc
