// In-memory pictures.
//
// Picture24 is the program's working picture: width x height pixels of three bytes each in the
// order blue, green, red, row 0 at the top, rows addressed by index. The resampler reads and
// writes it, the preview shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantorel {

class Picture24 {
 public:
  Picture24() = default;
  // A picture of the given size; its pixels are zero.
  Picture24(int32_t width, int32_t height) { Resize(width, height); }

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // Bytes from one row to the next: three a pixel, no padding.
  size_t Stride() const { return static_cast<size_t>(width_) * 3; }
  bool Empty() const { return width_ <= 0 || height_ <= 0; }

  uint8_t* Row(int32_t y) { return pixels_.data() + static_cast<size_t>(y) * Stride(); }
  const uint8_t* Row(int32_t y) const { return pixels_.data() + static_cast<size_t>(y) * Stride(); }
  uint8_t* Data() { return pixels_.data(); }
  const uint8_t* Data() const { return pixels_.data(); }
  size_t ByteSize() const { return pixels_.size(); }

  // Gives the picture a new size. The storage is kept when it is large enough, so a picture
  // reused for the same work does not touch fresh memory again; the pixel values are then
  // whatever the storage held (new storage is zero).
  void Resize(int32_t width, int32_t height) {
    width_ = width < 0 ? 0 : width;
    height_ = height < 0 ? 0 : height;
    pixels_.resize(static_cast<size_t>(width_) * 3 * static_cast<size_t>(height_));
  }

  friend bool operator==(const Picture24& a, const Picture24& b) {
    return a.width_ == b.width_ && a.height_ == b.height_ && a.pixels_ == b.pixels_;
  }

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<uint8_t> pixels_;
};

}  // namespace vantorel
