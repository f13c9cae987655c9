// The vector kernels against the plain code: the PCX reader, the 8-bit row conversion and the
// resampler on wide rows, under every kernel set this processor runs, give the plain set's bytes.
// Runs the plain paths for wide rows too, which the program skips where vector kernels exist.
#include "picture/Kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "picture/Bitmap.h"
#include "picture/GraphicTools.h"
#include "picture/PCX.h"

namespace vantorel {
namespace {

using Bytes = std::vector<uint8_t>;

// The vector sets this processor runs.
std::vector<KernelSet> VectorSets() {
  std::vector<KernelSet> sets;
  for (KernelSet set : kKernelSets) {
    if (set != KernelSet::kPlain && KernelSetAvailable(set)) sets.push_back(set);
  }
  return sets;
}

// Runs `make` under the plain set, then under each vector set, and expects the same result.
template <typename Make>
void ExpectEverySetMatchesPlain(Make make) {
  const KernelSet previous = ActiveKernelSet();
  UseKernels(KernelSet::kPlain);
  const auto plain = make();
  for (KernelSet set : VectorSets()) {
    SCOPED_TRACE(KernelSetName(set));
    ASSERT_EQ(UseKernels(set), set);
    EXPECT_TRUE(make() == plain);
  }
  UseKernels(previous);
}

class KernelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (VectorSets().empty()) GTEST_SKIP() << "no vector kernels on this machine";
  }
};

// Random run-length data for `lines` plane lines of `bytesPerLine` bytes: literals, short and
// long runs, runs of one for literal bytes of 0xC0 and more, and runs that cross a line's end.
Bytes EncodedLines(size_t lines, size_t bytesPerLine, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes data;
  const size_t total = lines * bytesPerLine;
  for (size_t out = 0; out < total;) {
    const auto value = static_cast<uint8_t>(random());
    const uint32_t kind = random() % 8;
    if (kind < 4 && value < 0xC0) {
      data.push_back(value);
      ++out;
    } else {
      const uint32_t count = kind == 7 ? 1 + random() % 63 : 1 + random() % 4;
      data.push_back(static_cast<uint8_t>(0xC0 | count));
      data.push_back(value);
      out += count;
    }
  }
  return data;
}

Bytes Pcx(uint8_t bitsPerPixel, uint8_t planes, int width, int height, int bytesPerLine, uint32_t seed) {
  Bytes bytes(128, 0);
  const auto put16 = [&](size_t at, int value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  bytes[0] = 10;
  bytes[1] = 5;
  bytes[2] = 1;
  bytes[3] = bitsPerPixel;
  put16(8, width - 1);
  put16(10, height - 1);
  bytes[65] = planes;
  put16(66, bytesPerLine);
  const Bytes data = EncodedLines(static_cast<size_t>(height) * planes, static_cast<size_t>(bytesPerLine), seed);
  bytes.insert(bytes.end(), data.begin(), data.end());
  if (bitsPerPixel == 8 && planes == 1) {
    bytes.push_back(12);
    for (int i = 0; i < 768; ++i) bytes.push_back(static_cast<uint8_t>(i * 7 + seed));
  }
  return bytes;
}

struct Decoded {
  PcxStatus status;
  std::optional<Bitmap> bitmap;
  Picture24 picture;
  bool operator==(const Decoded&) const = default;
};

Decoded Decode(const Bytes& file) {
  PcxPalette palette;
  TPCX reader(palette);
  Bitmap bitmap;
  Decoded decoded{PcxStatus::kSuccess, std::nullopt, {}};
  const PcxResult read = reader.LoadBitmap(std::span<const uint8_t>(file), bitmap);
  if (read) {
    ToPicture24(bitmap, decoded.picture);
    decoded.bitmap = std::move(bitmap);
  }
  decoded.status = read.status;
  return decoded;
}

TEST_F(KernelsTest, PcxReaderOnWideRows) {
  struct Case {
    const char* name;
    uint8_t bits;
    uint8_t planes;
    int width;
    int bytesPerLine;
  };
  const Case cases[] = {
      {"8BitWide", 8, 1, 1000, 1000},      {"8BitOddWithPadding", 8, 1, 333, 336}, {"8BitOneGroup", 8, 1, 64, 64},
      {"24BitWide", 8, 3, 1001, 1002},     {"24BitSixteenPixels", 8, 3, 16, 16},   {"24BitSeventeen", 8, 3, 17, 18},
      {"4BitPlanesWide", 1, 4, 2000, 250},
  };
  for (const Case& c : cases) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      const Bytes file = Pcx(c.bits, c.planes, c.width, 9, c.bytesPerLine, seed);
      ASSERT_TRUE(Decode(file).bitmap.has_value());
      ExpectEverySetMatchesPlain([&] { return Decode(file); });
      // The same file cut short: the scanners near the data's end.
      const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() * 2 / 3));
      ExpectEverySetMatchesPlain([&] { return Decode(cut); });
    }
  }
}

TEST_F(KernelsTest, Convert8OnRowsOfEveryLength) {
  std::mt19937 random(7);
  std::vector<uint8_t> table(4 * 256);
  for (uint8_t& b : table) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> row(1030);
  for (uint8_t& b : row) b = static_cast<uint8_t>(random());
  for (uint32_t colors : {256u, 16u}) {
    const RowConverter converter(8, table.data(), colors);
    for (int32_t width : {1, 63, 64, 65, 127, 128, 129, 1030}) {
      SCOPED_TRACE(std::to_string(colors) + " colours, width " + std::to_string(width));
      ExpectEverySetMatchesPlain([&] {
        std::vector<uint8_t> out(3 * static_cast<size_t>(width) + 1, 0xEE);
        converter.Convert(row.data(), out.data(), width);
        return out;
      });
    }
  }
}

// A picture of palette indices, given to the resampler as indices (with its palette) as the
// preview's rows are.
class IndexRows final : public SourceRows {
 public:
  IndexRows(int32_t width, int32_t height, uint32_t seed) : width_(width), height_(height) {
    std::mt19937 random(seed);
    planes_.resize(768);
    for (uint8_t& b : planes_) b = static_cast<uint8_t>(random());
    indices_.resize(static_cast<size_t>(width) * height);
    for (uint8_t& b : indices_) b = static_cast<uint8_t>(random() % 256);
    LookUp();
  }
  // The given indices (width * height, row by row) into the given palette planes.
  IndexRows(int32_t width, int32_t height, Bytes planes, Bytes indices)
      : width_(width), height_(height), planes_(std::move(planes)), indices_(std::move(indices)) {
    LookUp();
  }
  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  const uint8_t* Row(int32_t y) override { return colours_.data() + 3 * static_cast<size_t>(y) * width_; }
  const uint8_t* Planes() const override { return planes_.data(); }
  const uint8_t* IndexRow(int32_t y) override { return indices_.data() + static_cast<size_t>(y) * width_; }

 private:
  void LookUp() {
    colours_.resize(indices_.size() * 3);
    for (size_t i = 0; i < indices_.size(); ++i) {
      for (int c = 0; c < 3; ++c) colours_[3 * i + c] = planes_[256 * c + indices_[i]];
    }
  }

  int32_t width_, height_;
  std::vector<uint8_t> planes_, indices_, colours_;
};

TEST_F(KernelsTest, ResamplerOnWideRows) {
  struct Case {
    int32_t sw, sh, dw, dh;
  };
  const Case sizes[] = {{1500, 20, 333, 7}, {700, 33, 1400, 9}, {1023, 17, 1023, 40}, {2000, 3, 5, 3}};
  for (const Case& s : sizes) {
    for (int32_t method : {kStretchFiltered, kStretchHalftone}) {
      for (int32_t filter : {1, kMitchellFilterIndex}) {
        SCOPED_TRACE(std::to_string(s.sw) + "x" + std::to_string(s.sh) + " to " + std::to_string(s.dw) + "x" +
                     std::to_string(s.dh) + " method " + std::to_string(method) + " filter " + std::to_string(filter));
        ExpectEverySetMatchesPlain([&] {
          IndexRows source(s.sw, s.sh, static_cast<uint32_t>(s.sw + filter));
          Picture24 destination;
          ResizeInto(source, destination, s.dw, s.dh, filter, method);
          return destination;
        });
      }
    }
  }
}

// Pairs of byte values a, b whose edge puts the filtered sum of some list exactly on a half: the
// list's first terms on a, the others on b. Found from the lists of a shrink to half.
std::vector<std::pair<uint8_t, uint8_t>> TiePairs(size_t wanted) {
  ContributionLists lists;
  lists.Build(64, 32, FilterAt(kMitchellFilterIndex));
  const ContributionList list = lists[8];
  std::vector<std::pair<uint8_t, uint8_t>> pairs;
  for (int a = 0; a < 256 && pairs.size() < wanted; a += 7) {
    for (int b = 0; b < 256 && pairs.size() < wanted; ++b) {
      for (size_t split = 1; split < list.size(); ++split) {
        double sum = 0.0;
        for (size_t t = 0; t < list.size(); ++t) sum += (t < split ? a : b) * list[t].weight;
        if (std::fabs(sum - std::floor(sum) - 0.5) < 1e-9 && sum > 0.0 && sum < 255.0) {
          pairs.emplace_back(static_cast<uint8_t>(a), static_cast<uint8_t>(b));
          break;
        }
      }
    }
  }
  return pairs;
}

// A picture of palette indices 0 and 1 in blocks of random widths and heights: index 1 where
// the column's block and the row's block differ.
Bytes Blocks(int32_t width, int32_t height, uint32_t seed) {
  std::mt19937 random(seed);
  const auto runs = [&](int32_t n) {
    std::vector<uint8_t> on(static_cast<size_t>(n));
    uint8_t value = 0;
    for (int32_t i = 0; i < n;) {
      for (int32_t run = 1 + static_cast<int32_t>(random() % 5); run > 0 && i < n; --run)
        on[static_cast<size_t>(i++)] = value;
      value ^= 1;
    }
    return on;
  };
  const std::vector<uint8_t> columns = runs(width), rows = runs(height);
  Bytes indices(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) indices[static_cast<size_t>(y) * width + x] = columns[x] ^ rows[y];
  }
  return indices;
}

// Shrinks to half the size on both axes, filtered and area-averaged, from rows of colours and of
// palette indices: tiny pictures whose lists fold back more than once, odd halves, wide rows, and
// pictures of two colours a channel whose edges put many sums exactly on a half.
TEST_F(KernelsTest, ShrinksToHalfTheSize) {
  const auto pairs = TiePairs(6);
  ASSERT_GE(pairs.size(), 3u) << "no colours whose edge sums to a half";
  struct Case {
    int32_t sw, sh;
  };
  const Case sizes[] = {{2, 2},  {4, 2},   {2, 6},    {6, 8},    {8, 6},    {10, 14},  {16, 16},
                        {14, 4}, {62, 34}, {66, 130}, {1282, 6}, {130, 66}, {640, 480}};
  for (const Case& s : sizes) {
    for (bool ties : {false, true}) {
      // Ties: palette entries 0 and 1 take the two values of a pair, a pair a channel.
      IndexRows source = [&] {
        if (!ties) return IndexRows(s.sw, s.sh, static_cast<uint32_t>(s.sw * 31 + s.sh));
        Bytes planes(768, 0);
        for (int c = 0; c < 3; ++c) {
          const auto& [a, b] = pairs[static_cast<size_t>(s.sw + c) % pairs.size()];
          planes[256 * c] = a;
          planes[256 * c + 1] = b;
        }
        return IndexRows(s.sw, s.sh, std::move(planes), Blocks(s.sw, s.sh, static_cast<uint32_t>(s.sh)));
      }();
      Picture24 colours(s.sw, s.sh);
      for (int32_t y = 0; y < s.sh; ++y) std::copy_n(source.Row(y), colours.Stride(), colours.Row(y));
      for (int32_t method : {kStretchFiltered, kStretchHalftone}) {
        SCOPED_TRACE(std::to_string(s.sw) + "x" + std::to_string(s.sh) + (ties ? " two colours" : " random") +
                     " method " + std::to_string(method));
        ExpectEverySetMatchesPlain([&] {
          Picture24 fromIndices, fromColours;
          ResizeInto(source, fromIndices, s.sw / 2, s.sh / 2, kMitchellFilterIndex, method);
          ResizeInto(colours, fromColours, s.sw / 2, s.sh / 2, kMitchellFilterIndex, method);
          return std::make_pair(fromIndices, fromColours);
        });
      }
    }
  }
}

TEST(KernelSets, NamesAsTheEnvironmentVariableSpellsThem) {
  for (KernelSet set : kKernelSets) {
    SCOPED_TRACE(KernelSetName(set));
    EXPECT_EQ(ParseKernelSet(KernelSetName(set)), set);
  }
  for (const char* unknown : {"", "AVX2", "avx", "sse2", "avx512 ", "best"}) {
    SCOPED_TRACE(unknown);
    EXPECT_EQ(ParseKernelSet(unknown), std::nullopt);
  }
}

// Each test runs in a process of its own: the choice is still the one VANTOREL_KERNELS made
// (`make test-plain` sets it).
TEST(KernelSets, TheEnvironmentVariableCapsTheFirstChoice) {
  const char* value = std::getenv("VANTOREL_KERNELS");
  const std::optional<KernelSet> cap = value != nullptr ? ParseKernelSet(value) : std::nullopt;
  auto expected = static_cast<int>(cap.value_or(KernelSet::kAvx512Vbmi));
  while (!KernelSetAvailable(static_cast<KernelSet>(expected))) --expected;
  EXPECT_EQ(ActiveKernelSet(), static_cast<KernelSet>(expected));
}

TEST(KernelSets, EachSetNeedsTheOnesBefore) {
  bool before = true;
  for (KernelSet set : kKernelSets) {
    SCOPED_TRACE(KernelSetName(set));
    EXPECT_TRUE(before || !KernelSetAvailable(set));
    before = KernelSetAvailable(set);
  }
  EXPECT_TRUE(KernelSetAvailable(KernelSet::kPlain));
}

}  // namespace
}  // namespace vantorel
