// Screenshots of a virtual display for window tests: ImageMagick's import takes
// the display, the top-left corner is cropped to the window (no window manager
// runs there, so windows sit at 0,0) and read back as raw RGB to check pixels.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace orvo_test {

struct Rgb {
  int r = 0, g = 0, b = 0;
  // A pictograph's pixel rather than grey text or background.
  [[nodiscard]] bool coloured() const { return std::max({r, g, b}) - std::min({r, g, b}) > 40; }
  [[nodiscard]] bool bright_grey() const { return !coloured() && (r + g + b) / 3 > 150; }
  bool operator==(const Rgb&) const = default;
};

struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1 and y1 exclusive
  [[nodiscard]] int area() const { return (x1 - x0) * (y1 - y0); }
};

class Screenshot {
 public:
  // The display's top-left `width` × `height` pixels, kept as `png` too.
  static std::optional<Screenshot> take(const std::filesystem::path& png, int width, int height) {
    std::ostringstream command;
    command << "import -window root '" << png.string() << ".full.png' && convert '" << png.string()
            << ".full.png' -crop " << width << "x" << height << "+0+0 +repage '" << png.string() << "'";
    if (std::system(command.str().c_str()) != 0) return std::nullopt;
    return read(png, width, height);
  }

  // A PNG of exactly `width` × `height` pixels, read back as raw RGB.
  static std::optional<Screenshot> read(const std::filesystem::path& png, int width, int height) {
    const auto raw = png.parent_path() / (png.stem().string() + ".rgb");
    const std::string command = "convert '" + png.string() + "' -depth 8 'rgb:" + raw.string() + "'";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    std::ifstream in(raw, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    Screenshot shot;
    shot.width_ = width;
    shot.height_ = height;
    shot.bytes_ = bytes.str();
    if (shot.bytes_.size() != static_cast<std::size_t>(3 * width * height)) return std::nullopt;
    return shot;
  }

  [[nodiscard]] Rgb at(int x, int y) const {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data()) +
                    3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x));
    return {p[0], p[1], p[2]};
  }
  template <class Pred>
  [[nodiscard]] int count(const Box& box, Pred pred) const {
    int n = 0;
    for (int y = std::max(box.y0, 0); y < std::min(box.y1, height_); ++y) {
      for (int x = std::max(box.x0, 0); x < std::min(box.x1, width_); ++x) n += pred(at(x, y)) ? 1 : 0;
    }
    return n;
  }
  // Pixels of `box` that differ between the two shots.
  [[nodiscard]] int differing(const Screenshot& other, const Box& box) const {
    int n = 0;
    for (int y = std::max(box.y0, 0); y < std::min(box.y1, height_); ++y) {
      for (int x = std::max(box.x0, 0); x < std::min(box.x1, width_); ++x) n += at(x, y) == other.at(x, y) ? 0 : 1;
    }
    return n;
  }

 private:
  int width_ = 0, height_ = 0;
  std::string bytes_;
};

}  // namespace orvo_test
