#include "picture/PreviewPicture.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "picture/GraphicTools.h"

namespace vantorel {

namespace {

// Ends a resample whose source ran out of data, with the reader's status and reason.
struct RowsEnded {
  PcxResult read;
};

// The rows of a PCX file as the resampler asks for them, decoded one line at a time into a ring
// of kSourceRowsKept rows: as 24-bit rows, or, for 8-bit pictures, as palette indices when the
// resampler looks them up itself.
class PcxRows final : public SourceRows {
 public:
  PcxRows(TPCX& reader, std::vector<uint8_t, KeptAllocator<uint8_t>>& ring) : reader_(reader), ring_(ring) {
    // Index rows are only ever written by the decoder, which leaves the bytes a file does not
    // store alone: they must start as zeros.
    ring_.assign(static_cast<size_t>(kSourceRowsKept) * RowBytes(), 0);
  }
  int32_t Width() const override { return reader_.Width(); }
  int32_t Height() const override { return reader_.Height(); }
  const uint8_t* Row(int32_t y) override {
    for (; decoded_ <= y; ++decoded_) {
      if (PcxResult read = reader_.ReadRow(Slot(decoded_)); !read) throw RowsEnded{std::move(read)};
    }
    return Slot(y);
  }
  const uint8_t* Planes() const override { return reader_.IndexPlanes(); }
  const uint8_t* IndexRow(int32_t y) override {
    for (; decoded_ <= y; ++decoded_) {
      if (PcxResult read = reader_.ReadIndexRow(Slot(decoded_)); !read) throw RowsEnded{std::move(read)};
    }
    return Slot(y);
  }

 private:
  size_t RowBytes() const {
    return std::max(static_cast<size_t>(reader_.Width()) * 3, static_cast<size_t>(reader_.RowBytes()));
  }
  uint8_t* Slot(int32_t y) { return ring_.data() + static_cast<size_t>(y % kSourceRowsKept) * RowBytes(); }

  TPCX& reader_;
  std::vector<uint8_t, KeptAllocator<uint8_t>>& ring_;
  int32_t decoded_ = 0;
};

}  // namespace

PcxResult MakePreviewPicture(PcxPalette& palette, std::span<const uint8_t> pcx, int32_t width, int32_t height,
                             Picture24& out) {
  // Kept per thread, so repeated calls touch no fresh memory.
  thread_local std::vector<uint8_t, KeptAllocator<uint8_t>> ring;
  thread_local Picture24 resized;
  TPCX reader(palette);
  if (PcxResult opened = reader.OpenRows(pcx); !opened) return opened;
  PcxRows rows(reader, ring);
  try {
    ResizeInto(rows, resized, width, height, kPreviewFilter, kPreviewMethod);
  } catch (RowsEnded& ended) {
    return std::move(ended.read);
  }
  // The lines the preview did not need must be there too.
  if (PcxResult finished = reader.FinishRows(); !finished) return finished;
  std::swap(out, resized);
  return {};
}

PreviewSource::PreviewSource(std::vector<uint8_t> pcx, const PcxPalette& palette)
    : pcx_(std::make_shared<const std::vector<uint8_t>>(std::move(pcx))), palette_(palette) {}

PcxResult PreviewSource::Make(int32_t width, int32_t height, Picture24& out) const {
  // A read writes the colours its picture supplies into its palette: the same ones each time.
  PcxPalette palette = palette_;
  return MakePreviewPicture(palette, Empty() ? std::span<const uint8_t>() : std::span<const uint8_t>(*pcx_), width,
                            height, out);
}

}  // namespace vantorel

namespace vantorel {

void StretchPlain(const Picture24& source, int32_t width, int32_t height, Picture24& out) {
  out.Resize(width, height);
  if (out.Empty()) return;
  if (source.Empty()) {
    std::fill(out.Data(), out.Data() + out.ByteSize(), uint8_t{0});
    return;
  }
  std::vector<int32_t> columns(static_cast<size_t>(width));
  for (int32_t x = 0; x < width; ++x) {
    columns[static_cast<size_t>(x)] = static_cast<int32_t>(int64_t{x} * source.Width() / width) * 3;
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* from = source.Row(static_cast<int32_t>(int64_t{y} * source.Height() / height));
    uint8_t* to = out.Row(y);
    for (int32_t x = 0; x < width; ++x, to += 3) {
      const uint8_t* p = from + columns[static_cast<size_t>(x)];
      to[0] = p[0];
      to[1] = p[1];
      to[2] = p[2];
    }
  }
}

void DrawOutline(Picture24& picture, int left, int top, int width, int height, Rgb colour) {
  if (width <= 0 || height <= 0) return;
  const int64_t right = int64_t{left} + width - 1, bottom = int64_t{top} + height - 1;
  auto plot = [&](int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= picture.Width() || y >= picture.Height()) return;
    uint8_t* p = picture.Row(static_cast<int32_t>(y)) + x * 3;
    p[0] = colour.blue;
    p[1] = colour.green;
    p[2] = colour.red;
  };
  const int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min<int64_t>(right, picture.Width() - 1);
  for (int64_t x = x0; x <= x1; ++x) {
    plot(x, top);
    plot(x, bottom);
  }
  const int64_t y0 = std::max<int64_t>(top, 0), y1 = std::min<int64_t>(bottom, picture.Height() - 1);
  for (int64_t y = y0; y <= y1; ++y) {
    plot(left, y);
    plot(right, y);
  }
}

}  // namespace vantorel
