// How jobs report back to the window: result slots and shared lists.
//
// A ResultSlot holds at most one value: a job posts (replacing a value the
// window has not taken yet) and the frame takes it once per frame. Copies share
// one slot, so a job keeps its own copy. A SharedList is a whole list behind a
// lock, replaced (or appended to) by jobs and copied by the frame.
//
// Lock order: a slot's or a list's lock is taken last and held for one post,
// take, copy or replacement only.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/clock.hpp"
#include "platform/mutex.hpp"

namespace orvochain_fullnode_wallet::gui {

// What a posted result means for the user, so that a failure is never shown as
// a success.
enum class Outcome {
  success,  // a transaction was sent: the text is its hash
  notice,   // another good outcome, in words ("Deployed: 0x…")
  failure,  // the text says what went wrong
};

// The banner's result: a text and the instant the poster chose.
struct Notice {
  Outcome outcome = Outcome::success;
  std::string text;
  Instant at{};
};

// The Success! window's result.
struct SuccessDialog {
  Outcome outcome = Outcome::success;
  std::string title;
  std::string message;
  std::vector<std::pair<std::string, std::string>> details;  // (label, value)
};

template <class T>
class ResultSlot {
 public:
  ResultSlot() : cell_(std::make_shared<Cell>()) {}

  // Replaces a value not taken yet.
  void post(T value) const {
    std::lock_guard lock(cell_->mutex);
    cell_->value = std::move(value);
  }
  // Empties the slot and returns what it held.
  [[nodiscard]] std::optional<T> take() const {
    std::lock_guard lock(cell_->mutex);
    return std::exchange(cell_->value, std::nullopt);
  }

 private:
  struct Cell {
    std::mutex mutex;  // guards value; taken last (see the header comment)
    std::optional<T> value;
  };
  std::shared_ptr<Cell> cell_;
};

template <class T>
using SharedList = std::shared_ptr<orvo_platform::Mutex<std::vector<T>>>;

template <class T>
[[nodiscard]] SharedList<T> make_shared_list() {
  return std::make_shared<orvo_platform::Mutex<std::vector<T>>>();
}

}  // namespace orvochain_fullnode_wallet::gui
