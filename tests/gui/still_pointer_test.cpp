// Items that came under a still pointer, frame by frame: which may take a
// press, and when. Times are sixty-fourths of a second, so that the half
// second between them comes out exact.
#include "gui/still_pointer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace gui = orvochain_fullnode_wallet::gui;

namespace {

constexpr double kHold = 0.5;
constexpr double kStillDistance = 6.0;
constexpr double kTick = 1.0 / 64;  // a frame
constexpr unsigned kA = 11, kB = 22;

using Place = gui::StillPointer::Place;

// One frame: its time, the pointer, the item under it, and a press in it
// (that came no earlier than `came`, else the frame's time) with whether the
// item is too new for it; whether the wheel turned in it.
struct Frame {
  double time;
  std::optional<Place> pointer;
  unsigned under;
  bool press = false;
  bool too_new = false;
  std::optional<double> came;
  bool wheel = false;
};

struct Case {
  std::string name;
  std::vector<Frame> frames;
};

const Place kFar{400, 300}, kAt{100, 100};

// The pointer moves onto A and clicks it at 1 s; from the next frame on B is
// under the pointer instead (A's action replaced it). `then` follows.
std::vector<Frame> a_clicked_then_b(std::vector<Frame> then) {
  std::vector<Frame> frames{
      {0, kFar, 0},
      {kTick, kAt, kA},
      {1.0, kAt, kA, true, false},
      {1.0 + kTick, kAt, kB},  // drawn here, on screen from the next frame
  };
  frames.insert(frames.end(), then.begin(), then.end());
  return frames;
}

constexpr double kBShown = 1.0 + 2 * kTick;  // the start of the frame after the one that drew B

TEST(StillPointer, AnItemThatCameUnderAStillPointerTakesAPressOnceThePointerMovedOrHalfASecondPassed) {
  const std::vector<Case> cases{
      {"B pressed 0.45 s after A (a slow double click)",
       a_clicked_then_b({{kBShown, kAt, kB}, {1.0 + 29 * kTick, kAt, kB, true, true}})},
      {"B pressed in the frame after it was drawn", a_clicked_then_b({{kBShown, kAt, kB, true, true}})},
      {"B pressed just before half a second on screen",
       a_clicked_then_b({{kBShown, kAt, kB}, {kBShown + kHold, kAt, kB, true, true, kBShown + kHold - kTick / 8}})},
      {"B pressed exactly half a second after it was on screen",
       a_clicked_then_b({{kBShown, kAt, kB}, {kBShown + kHold, kAt, kB, true, false}})},
      {"B pressed in a frame a second later, the press having come within the half second (a slow frame)",
       a_clicked_then_b({{kBShown, kAt, kB}, {kBShown + 1.0, kAt, kB, true, true, kBShown + 0.25}})},
      {"the hand moved the pointer a pixel as B came",
       {{0, kFar, 0}, {kTick, kAt, kA}, {1.0, kAt, kA, true, false}, {1.0 + kTick, Place{101, 100}, kB},
        {kBShown + 0.25, Place{101, 100}, kB, true, true}}},
      {"the pointer moved 5 pixels after B came",
       a_clicked_then_b({{kBShown, kAt, kB}, {kBShown + 0.25, Place{103, 104}, kB, true, true}})},
      {"the pointer moved 6 pixels after B came",
       a_clicked_then_b({{kBShown, kAt, kB}, {kBShown + 0.25, Place{106, 100}, kB, true, false}})},
      {"the pointer moved 6 pixels and back after B came",
       a_clicked_then_b({{kBShown, Place{106, 100}, kB}, {kBShown + kTick, kAt, kB}, {kBShown + 0.25, kAt, kB, true, false}})},
      {"the pointer moved off B and back onto it",
       a_clicked_then_b({{kBShown, kFar, 0}, {kBShown + kTick, kAt, kB}, {kBShown + 0.25, kAt, kB, true, false}})},
      {"A stays and is pressed again (a double click on purpose)",
       {{0, kFar, 0}, {kTick, kAt, kA}, {1.0, kAt, kA, true, false}, {1.0 + kTick, kAt, kA},
        {1.0 + 0.15, kAt, kA, true, false}, {1.0 + 0.45, kAt, kA, true, false}}},
      {"the pointer moved onto B, which had come long before",
       {{0, kFar, 0}, {1.0, kFar, 0}, {1.0 + kTick, kAt, kB, true, false}}},
      {"a press elsewhere, then the pointer moved onto B in the frame B came",
       {{0, kFar, 0}, {1.0, kFar, 0, true, false}, {1.0 + kTick, kAt, kB, true, false}}},
      {"B came under a pointer at rest, without a press",
       {{0, kAt, 0}, {1.0, kAt, 0}, {1.0 + kTick, kAt, kB}, {1.0 + 2 * kTick, kAt, kB}, {1.0 + 0.25, kAt, kB, true, true}}},
      {"B came under a pointer at rest, pressed a second later",
       {{0, kAt, 0}, {1.0, kAt, 0}, {1.0 + kTick, kAt, kB}, {1.0 + 2 * kTick, kAt, kB}, {2.0, kAt, kB, true, false}}},
      {"B came in the very frame of the press, under the pointer of the press before",
       {{0, kFar, 0}, {kTick, kAt, kA}, {1.0, kAt, kA, true, false}, {1.0 + kTick, kAt, 0},
        {1.0 + 0.45, Place{102, 101}, kB, true, true}}},
      {"a press over nothing", {{0, kAt, 0}, {1.0, kAt, 0, true, false}}},
      {"the wheel scrolled B under a pointer at rest",
       {{0, kAt, 0}, {1.0, kAt, 0, false, false, {}, true}, {1.0 + kTick, kAt, kB, false, false, {}, true},
        {1.0 + 0.2, kAt, kB, true, false}}},
      {"the wheel turned after B came",
       a_clicked_then_b({{kBShown, kAt, kB}, {kBShown + kTick, kAt, kB, false, false, {}, true},
                         {kBShown + 0.25, kAt, kB, true, false}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gui::StillPointer still(kHold, kStillDistance);
    for (const Frame& f : c.frames) {
      still.begin_frame(f.time, f.pointer, f.wheel);
      if (f.press) {
        EXPECT_EQ(still.too_new(f.under, f.came.value_or(f.time)), f.too_new) << "at " << f.time;
      }
      still.end_frame(f.under, f.press);
    }
  }
}

}  // namespace
