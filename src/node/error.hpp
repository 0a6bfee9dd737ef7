// The node's dynamic error: one message text, with context prepended by callers
// ("Failed to build HTTP client: ..."). Callers only ever show or log it.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace orvochain_fullnode_wallet {

struct NodeError {
  std::string message;
};

template <class T>
using NodeResult = std::expected<T, NodeError>;

[[nodiscard]] inline std::unexpected<NodeError> node_error(std::string message) {
  return std::unexpected(NodeError{std::move(message)});
}

}  // namespace orvochain_fullnode_wallet
