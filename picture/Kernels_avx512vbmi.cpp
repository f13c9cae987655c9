// The kernels that need AVX-512 VBMI's byte permutes (with AVX-512 F, BW, DQ and VL, BMI and
// BMI2): the PCX line scanner, the 8-bit row conversion and the resampler's palette lookup. This
// file alone is compiled for them (CMakeLists.txt); the kernel table (picture/Kernels.h) calls them
// only on processors that have them all.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "picture/HalfKernels.h"
#include "picture/Kernels.h"

namespace vantorel {

namespace {

using pcx::kRunFlag;
using pcx::kRunLengthMask;
using pcx::RunMarkers64;

// ---- PCX: pcx::FillLine

// The permute orders, for a group read from its first byte: the first copies 64 literals in
// order, the second repeats byte 1, a run's value.
alignas(64) constexpr std::array<std::array<uint8_t, 64>, 2> kGroupOrders = [] {
  std::array<std::array<uint8_t, 64>, 2> orders{};
  for (uint8_t k = 0; k < 64; ++k) orders[0][k] = k, orders[1][k] = 1;
  return orders;
}();

// The groups of one 64-byte window of tokens: for the group that starts at byte k, counts[k]
// is the bytes it puts out and kinds[k] is 64 for a run, 0 for literals.
struct TokenWindow {
  uint64_t markers;
  uint64_t groups;
  alignas(64) uint8_t counts[64];
  alignas(64) uint8_t kinds[64];
};

inline void PrepareWindow(const uint8_t* p, TokenWindow& w) {
  // Byte k: min(k + 2^s, 63), for the scan below.
  alignas(64) static constexpr std::array<std::array<uint8_t, 64>, 6> kSteps = [] {
    std::array<std::array<uint8_t, 64>, 6> steps{};
    for (int s = 0; s < 6; ++s) {
      for (int k = 0; k < 64; ++k) steps[s][k] = static_cast<uint8_t>(std::min(k + (1 << s), 63));
    }
    return steps;
  }();
  const __m512i positions = _mm512_load_si512(kGroupOrders[0].data());  // byte k: k
  const __m512i bytes = _mm512_loadu_si512(p);
  w.markers = RunMarkers64(_mm512_cmpge_epu8_mask(bytes, _mm512_set1_epi8(static_cast<char>(kRunFlag))));
  const uint64_t literals = ~(w.markers << 1) & ~w.markers;
  w.groups = w.markers | (literals & ~(literals << 1));
  // A stretch of literals from byte k reaches the next marker, or the window's end: the
  // position of the first marker at k or after, by a scan of minimums.
  __m512i next = _mm512_mask_mov_epi8(_mm512_set1_epi8(64), w.markers, positions);
#pragma GCC unroll 6
  for (int s = 0; s < 6; ++s) {
    next = _mm512_min_epu8(next, _mm512_permutexvar_epi8(_mm512_load_si512(kSteps[s].data()), next));
  }
  const __m512i runLengths = _mm512_and_si512(bytes, _mm512_set1_epi8(static_cast<char>(kRunLengthMask)));
  _mm512_store_si512(w.counts, _mm512_mask_blend_epi8(w.markers, _mm512_sub_epi8(next, positions), runLengths));
  _mm512_store_si512(w.kinds, _mm512_maskz_mov_epi8(w.markers, _mm512_set1_epi8(64)));
}

// FillLineByTokens with 64-byte vectors, for processors with AVX-512 byte permutes. Tokens are
// taken in groups: a run, or a whole stretch of literal bytes up to the next run marker (or the
// end of the 64-byte window), each group one permute and one 64-byte store. The lengths and
// kinds of all groups of a window are found together, by vector operations, so that the loop
// over the groups does little more than store them. A literal group that crosses the line's end
// is cut there; its remaining bytes start the next line.
uint32_t FillLineAvx512(pcx::TokenReader& in, uint8_t* line, uint32_t x, uint32_t bytesPerLine, uint8_t& runValue) {
  const uint8_t* const data = in.data;
  size_t pos = in.position;
  // A group is read as the 64 bytes from its first byte, which lies at most 64 bytes after the
  // window's start.
  const size_t fastEnd = in.size >= 128 ? in.size - 128 : 0;
  uint8_t* dst = line + x;
  uint8_t* const lineEnd = line + bytesPerLine;
  // The next window is prepared before the groups of this one are stored: its scan then runs
  // while they are, rather than after the mispredicted end of their loop.
  TokenWindow windows[2];
  int current = 0;
  if (dst < lineEnd && pos <= fastEnd) PrepareWindow(data + pos, windows[0]);
  while (dst < lineEnd && pos <= fastEnd) {
    const TokenWindow& w = windows[current];
    const uint8_t* const p = data + pos;
    const size_t nextPos = pos + 64 + static_cast<size_t>(w.markers >> 63);
    if (nextPos <= fastEnd) PrepareWindow(data + nextPos, windows[current ^ 1]);
    uint64_t groups = w.groups;
    do {
      const auto i = static_cast<size_t>(std::countr_zero(groups));
      groups &= groups - 1;
      const size_t count = w.counts[i];
      const __m512i order = _mm512_load_si512(kGroupOrders[0].data() + w.kinds[i]);
      _mm512_storeu_si512(dst, _mm512_permutexvar_epi8(order, _mm512_loadu_si512(p + i)));
      dst += count;
      if (dst >= lineEnd) {
        if (w.kinds[i] != 0) {
          in.position = pos + i + 2;
          runValue = p[i + 1];
          return static_cast<uint32_t>(dst - line);
        }
        // The literals past the line's end belong to the next line.
        in.position = pos + i + count - static_cast<size_t>(dst - lineEnd);
        return bytesPerLine;
      }
    } while (groups != 0);
    pos = nextPos;
    current ^= 1;
  }
  // Near the data's end.
  in.position = pos;
  return pcx::FillLineByTokens(in, line, static_cast<uint32_t>(dst - line), bytesPerLine, runValue);
}

// ---- Bitmap: RowConverter::Convert8

// Output byte k of a group of 64 pixels (192 bytes, `part` 0..2 of 64 bytes each) is pixel
// (64 * part + k) / 3, channel (64 * part + k) % 3. For blue and green the index picks from the
// two planes by its bit 6; red is placed over them by a mask.
struct GroupLayout {
  std::array<std::array<uint8_t, 64>, 3> blueGreen{};
  std::array<std::array<uint8_t, 64>, 3> red{};
  std::array<uint64_t, 3> redMask{};
};
constexpr GroupLayout kGroupLayout = [] {
  GroupLayout layout;
  for (int part = 0; part < 3; ++part) {
    for (int k = 0; k < 64; ++k) {
      const int pixel = (64 * part + k) / 3, channel = (64 * part + k) % 3;
      layout.blueGreen[part][k] = static_cast<uint8_t>(pixel | (channel == 1 ? 64 : 0));
      layout.red[part][k] = static_cast<uint8_t>(pixel);
      if (channel == 2) layout.redMask[part] |= uint64_t{1} << k;
    }
  }
  return layout;
}();

// The pixels x .. x + 63: each index looked up in the three planes (two 128-byte permutes and a
// blend by the index's top bit a plane), then the planes woven into blue, green, red.
struct Convert8Tables {
  __m512i planes[3][4];
  __m512i blueGreen[3];
  __m512i red[3];
};

inline void Convert8Group(const Convert8Tables& t, const uint8_t* src, uint8_t* dst) {
  const __m512i index = _mm512_loadu_si512(src);
  const __mmask64 upper = _mm512_movepi8_mask(index);
  __m512i channel[3];
  for (int c = 0; c < 3; ++c) {
    const __m512i low = _mm512_permutex2var_epi8(t.planes[c][0], index, t.planes[c][1]);
    const __m512i high = _mm512_permutex2var_epi8(t.planes[c][2], index, t.planes[c][3]);
    channel[c] = _mm512_mask_blend_epi8(upper, low, high);
  }
  for (int part = 0; part < 3; ++part) {
    __m512i bytes = _mm512_permutex2var_epi8(channel[0], t.blueGreen[part], channel[1]);
    bytes = _mm512_mask_permutexvar_epi8(bytes, kGroupLayout.redMask[part], t.red[part], channel[2]);
    _mm512_storeu_si512(dst + 64 * part, bytes);
  }
}

void Convert8Vbmi(const uint8_t* src, uint8_t* dst, int32_t width, const uint8_t* planes) {
  Convert8Tables t;
  for (int c = 0; c < 3; ++c) {
    for (int q = 0; q < 4; ++q) t.planes[c][q] = _mm512_loadu_si512(planes + 256 * c + 64 * q);
  }
  for (int part = 0; part < 3; ++part) {
    t.blueGreen[part] = _mm512_loadu_si512(kGroupLayout.blueGreen[part].data());
    t.red[part] = _mm512_loadu_si512(kGroupLayout.red[part].data());
  }
  int32_t x = 0;
  for (; x + 64 <= width; x += 64) Convert8Group(t, src + x, dst + 3 * static_cast<size_t>(x));
  // The last group overlaps the one before and writes the same bytes again.
  if (x < width) Convert8Group(t, src + width - 64, dst + 3 * static_cast<size_t>(width - 64));
}

// ---- The resampler: rows of palette indices

// The byte permutes of InterleaveIndices16. Step one gathers eight rows of sixteen bytes (from
// two vectors of four rows) into pixel order, eight rows a pixel: table step1[h] makes pixels
// 8h .. 8h + 7. Step two joins rows 0..7 and rows 8..15 of four pixels, sixteen rows a pixel:
// table step2[j] makes pixels 4j .. 4j + 3 of the eight in its sources.
struct IndexTables {
  uint8_t step1[2][64];
  uint8_t step2[2][64];
};
constexpr IndexTables kIndexTables = [] {
  IndexTables t{};
  for (int h = 0; h < 2; ++h) {
    for (int p = 0; p < 8; ++p) {
      for (int r = 0; r < 8; ++r) {
        // Row r, pixel 8h + p: bit 6 picks the second source for rows 4..7.
        t.step1[h][8 * p + r] = static_cast<uint8_t>((r < 4 ? 0 : 64) + 16 * (r % 4) + 8 * h + p);
      }
    }
  }
  for (int j = 0; j < 2; ++j) {
    for (int m = 0; m < 4; ++m) {
      for (int r = 0; r < 16; ++r) {
        t.step2[j][16 * m + r] = static_cast<uint8_t>((r < 8 ? 0 : 64) + 8 * (4 * j + m) + r % 8);
      }
    }
  }
  return t;
}();

// Sixteen bytes of four rows of `rows`, from byte `at` on, as one vector: row k + j in quarter j.
inline __m512i FourRows(const uint8_t* const* rows, int32_t at) {
  const auto load = [&](int j) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + at)); };
  __m512i v = _mm512_castsi128_si512(load(0));
  v = _mm512_inserti32x4(v, load(1), 1);
  v = _mm512_inserti32x4(v, load(2), 2);
  return _mm512_inserti32x4(v, load(3), 3);
}

// Lays pixels begin .. end - 1 of sixteen rows of palette indices out as the floats of their
// colours, as InterleaveRows16 lays out the same rows in colours: values[16 * (3 * (p % ring) + c)
// + r] is channel c of pixel p of row r, looked up in `planes`. begin and ring are multiples of 16
// pixels. The indices are put in pixel order first, by eight two-source byte permutes, then each
// is looked up by byte permutes: two 128-byte tables and a blend by its top bit, a channel.
void InterleaveIndices16(const uint8_t* const rows[16], const uint8_t* planes, int32_t begin, int32_t end, int32_t ring,
                         float* values) {
  __m512i table[3][4];
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 4; ++k) table[c][k] = _mm512_loadu_si512(planes + 256 * c + 64 * k);
  }
  const __m512i step1Low = _mm512_loadu_si512(kIndexTables.step1[0]);
  const __m512i step1High = _mm512_loadu_si512(kIndexTables.step1[1]);
  const __m512i step2Low = _mm512_loadu_si512(kIndexTables.step2[0]);
  const __m512i step2High = _mm512_loadu_si512(kIndexTables.step2[1]);
  int32_t p = begin;
  for (; p + 16 <= end; p += 16) {
    __m512i index[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) index[k] = FourRows(rows + 4 * k, p);
    // The indices in pixel order first, so that each channel is looked up from them directly.
    const __m512i topLow = _mm512_permutex2var_epi8(index[0], step1Low, index[1]);
    const __m512i topHigh = _mm512_permutex2var_epi8(index[0], step1High, index[1]);
    const __m512i bottomLow = _mm512_permutex2var_epi8(index[2], step1Low, index[3]);
    const __m512i bottomHigh = _mm512_permutex2var_epi8(index[2], step1High, index[3]);
    const __m512i byPixel[4] = {_mm512_permutex2var_epi8(topLow, step2Low, bottomLow),
                                _mm512_permutex2var_epi8(topLow, step2High, bottomLow),
                                _mm512_permutex2var_epi8(topHigh, step2Low, bottomHigh),
                                _mm512_permutex2var_epi8(topHigh, step2High, bottomHigh)};
    __mmask64 upper[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) upper[k] = _mm512_movepi8_mask(byPixel[k]);
    alignas(64) uint8_t bytes[3][256];  // channel c: byte 16 * pixel + row
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) {
        const __m512i low = _mm512_permutex2var_epi8(table[c][0], byPixel[k], table[c][1]);
        const __m512i high = _mm512_permutex2var_epi8(table[c][2], byPixel[k], table[c][3]);
        _mm512_store_si512(bytes[c] + 64 * k, _mm512_mask_blend_epi8(upper[k], low, high));
      }
    }
    float* to = values + 48 * static_cast<size_t>(p % ring);
#pragma GCC unroll 4
    for (int m = 0; m < 16; ++m) {
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) {
        const __m128i sixteen = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes[c] + 16 * m));
        _mm512_storeu_ps(to + 48 * m + 16 * c, _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(sixteen)));
      }
    }
  }
  for (; p < end; ++p) {
    for (int c = 0; c < 3; ++c) {
      for (int r = 0; r < 16; ++r)
        values[16 * (3 * static_cast<size_t>(p % ring) + c) + r] = planes[256 * c + rows[r][p]];
    }
  }
}

}  // namespace

const KernelSetTable kernel_sets::kAvx512Vbmi = {
    .needs = {.bmi = true, .bmi2 = true, .avx512vbmi = true},
    .kernels = {.fillLine = FillLineAvx512,
                .convert8 = Convert8Vbmi,
                .interleaveIndices16 = InterleaveIndices16,
                .halfPlanes = half_kernels::PlanesVbmi,
                .halfIndexPlanes = half_kernels::IndexPlanesVbmi},
};

}  // namespace vantorel
