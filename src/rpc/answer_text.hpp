// An answer on its way to a client: text of its own around at most one shared,
// immutable piece (a cached block result). The shared piece is never copied
// into the answer, so any number of connections sending the same cached block
// hold one copy of it between them, however slowly their clients read.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace orvochain_fullnode_wallet::rpc {

class AnswerText {
 public:
  AnswerText() = default;
  // An answer that is all its own text.
  explicit AnswerText(std::string whole) : before_(std::move(whole)) {}
  // `before`, then the shared piece (none when null), then `after`.
  AnswerText(std::string before, std::shared_ptr<const std::string> shared, std::string after)
      : before_(std::move(before)), shared_(std::move(shared)), after_(std::move(after)) {}

  [[nodiscard]] std::size_t size() const { return before_.size() + (shared_ ? shared_->size() : 0) + after_.size(); }
  [[nodiscard]] bool empty() const { return size() == 0; }
  // The text in order, in three views that stay valid while this answer lives.
  [[nodiscard]] std::array<std::string_view, 3> pieces() const {
    return {before_, shared_ ? std::string_view(*shared_) : std::string_view(), after_};
  }
  // The shared piece, or null.
  [[nodiscard]] const std::shared_ptr<const std::string>& shared() const { return shared_; }

  // Puts `text` in front of the answer (an HTTP head).
  void prepend(std::string_view text) { before_.insert(0, text); }
  // The whole answer as one string: a copy of the shared piece.
  [[nodiscard]] std::string str() const;

 private:
  std::string before_;
  std::shared_ptr<const std::string> shared_;
  std::string after_;
};

}  // namespace orvochain_fullnode_wallet::rpc
