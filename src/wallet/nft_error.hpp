// The error of the NFT client and the storage service: a message that callers show
// on one line, plus the lower-level reason it wraps (a transport or file error),
// kept apart so that progress lines show only the outermost message.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace orvochain_fullnode_wallet {

class NftError {
 public:
  // The few things a caller may act on.
  enum class Kind {
    io,             // a local file could not be read or written
    too_large,      // content over the upload cap
    invalid_input,  // an argument the operation cannot use (empty image, bad provider number)
    transport,      // the peer could not be reached, or the request timed out
    status,         // the peer answered with a status outside 200-299
    decode,         // the answer body is not JSON
    refused,        // the node answered, and its answer reports a failure
    invalid_reply,  // the answer is JSON but not of the expected shape
  };

  NftError(Kind kind, std::string message, std::optional<std::string> cause = std::nullopt)
      : kind_(kind), message_(std::move(message)), cause_(std::move(cause)) {}

  [[nodiscard]] Kind kind() const { return kind_; }
  // The one-line text: the outermost message only, never the cause.
  [[nodiscard]] const std::string& message() const { return message_; }
  [[nodiscard]] const std::optional<std::string>& cause() const { return cause_; }
  // "message: cause", for logs that want the whole chain.
  [[nodiscard]] std::string full_text() const { return cause_ ? message_ + ": " + *cause_ : message_; }

 private:
  Kind kind_;
  std::string message_;
  std::optional<std::string> cause_;
};

template <class T>
using NftResult = std::expected<T, NftError>;

}  // namespace orvochain_fullnode_wallet
