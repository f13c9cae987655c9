#include "picture/PcxLines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "picture/Kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantorel::pcx {

namespace {

// Bit q of every pixel's 4-bit index comes from plane q. Spreads plane-0 bits of one plane byte
// (8 pixels, leftmost in bit 7) over four bitmap bytes of two pixels each, the left pixel in the
// high half: bit 7 - 2k lands in bit 4 of byte k and bit 6 - 2k in bit 0. Shifting the word left
// by q moves them to plane q's bits. Byte k of the bitmap is byte k of the word in memory.
constexpr std::array<uint32_t, 256> MakePlaneBitsSpread() {
  std::array<uint32_t, 256> spread{};
  for (uint32_t b = 0; b < 256; ++b) {
    std::array<uint8_t, 4> bytes{};
    for (int k = 0; k < 4; ++k) {
      bytes[k] = static_cast<uint8_t>((((b >> (7 - 2 * k)) & 1) << 4) | ((b >> (6 - 2 * k)) & 1));
    }
    spread[b] = std::bit_cast<uint32_t>(bytes);
  }
  return spread;
}
constexpr std::array<uint32_t, 256> kPlaneBitsSpread = MakePlaneBitsSpread();

// The mask of the bytes that can start a run (>= kRunFlag) among the 64 bytes from p, byte i in
// bit i. A byte of at least 0xC0 has bits 7 and 6 set.
inline uint64_t RunFlagBytes64(const uint8_t* p) {
#if defined(__SSE2__)
  uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(v, _mm_add_epi8(v, v))));
    mask |= static_cast<uint64_t>(bits) << (16 * k);
  }
  return mask;
#else
  uint64_t mask = 0;
  for (int k = 0; k < 8; ++k) {
    uint64_t word = 0;
    for (int j = 0; j < 8; ++j) word |= static_cast<uint64_t>(p[8 * k + j]) << (8 * j);
    // Bit 7 of byte j -> bit 0 of byte j -> gathered into bit 56 + j by the multiply.
    const uint64_t flags = (word & (word << 1) & 0x8080808080808080ULL) >> 7;
    mask |= ((flags * 0x0102040810204080ULL) >> 56) << (8 * k);
  }
  return mask;
#endif
}

// The bytes a token starting with byte b puts out.
constexpr std::array<uint8_t, 256> kTokenLengths = [] {
  std::array<uint8_t, 256> lengths{};
  for (int b = 0; b < 256; ++b) lengths[b] = static_cast<uint8_t>(b >= kRunFlag ? b & kRunLengthMask : 1);
  return lengths;
}();

// Stores `value` at dst[0, count) and perhaps at more bytes, never beyond dst[kLineSlack - 1];
// count <= kMaxRunLength < kLineSlack.
inline void StoreToken(uint8_t* dst, uint8_t value, uint32_t count) {
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi8(static_cast<char>(value));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
  if (count > 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48), v);
  }
#else
  const uint64_t splat = value * 0x0101010101010101ULL;
  std::memcpy(dst, &splat, 8);
  std::memcpy(dst + 8, &splat, 8);
  if (count > 16) std::memset(dst + 16, value, count - 16);
#endif
}
static_assert(kMaxRunLength < kLineSlack);

}  // namespace

// Away from the data's end, tokens are found 64 bytes at a time from the mask of run markers,
// so the loop does not wait for each token's first byte to find the next one, and each token is
// stored without a branch on its kind.
uint32_t FillLineByTokens(TokenReader& in, uint8_t* line, uint32_t x, uint32_t bytesPerLine, uint8_t& runValue) {
  const uint8_t* const data = in.data;
  const size_t size = in.size;
  size_t pos = in.position;
  while (x < bytesPerLine) {
    if (size - pos > 64) {
      // The 64 bytes from pos, and the value byte of a marker in the last of them.
      const uint8_t* const p = data + pos;
      const uint64_t markers = RunMarkers64(RunFlagBytes64(p));
      uint64_t starts = ~(markers << 1);
      do {
        const auto i = static_cast<uint32_t>(std::countr_zero(starts));
        starts &= starts - 1;
        // Arithmetic rather than conditions: the kinds of tokens follow no pattern a branch
        // predictor could learn.
        const auto run = static_cast<uint32_t>(markers >> i) & 1;
        const uint8_t value = p[i + run];
        const uint32_t count = kTokenLengths[p[i]];
        StoreToken(line + x, value, count);
        x += count;
        if (x >= bytesPerLine) {
          in.position = pos + i + 1 + run;
          runValue = value;
          return x;
        }
      } while (starts != 0);
      pos += 64 + static_cast<size_t>(markers >> 63);
      continue;
    }
    if (pos == size) break;
    const uint8_t b = data[pos];
    if (b < kRunFlag) {
      line[x++] = b;
      ++pos;
      continue;
    }
    if (size - pos < 2) {
      // A marker without its value: the data ends here.
      pos = size;
      break;
    }
    runValue = data[pos + 1];
    const uint32_t count = b & kRunLengthMask;
    std::memset(line + x, runValue, count);
    x += count;
    pos += 2;
  }
  in.position = pos;
  return x;
}

namespace {

// Row bytes 3x, 3x + 1, 3x + 2 = blue[x], green[x], red[x] for x < n.
void InterleavePlanesScalar(uint8_t* row, const uint8_t* red, const uint8_t* green, const uint8_t* blue, size_t n) {
  for (size_t x = 0; x < n; ++x) {
    row[3 * x] = blue[x];
    row[3 * x + 1] = green[x];
    row[3 * x + 2] = red[x];
  }
}

}  // namespace

uint32_t FillLine(TokenReader& in, uint8_t* line, uint32_t x, uint32_t bytesPerLine, uint8_t& runValue) {
  if (const auto kernel = ActiveKernels().fillLine) return kernel(in, line, x, bytesPerLine, runValue);
  return FillLineByTokens(in, line, x, bytesPerLine, runValue);
}

void InterleavePlanes(uint8_t* row, const uint8_t* red, const uint8_t* green, const uint8_t* blue, size_t n) {
  const auto kernel = ActiveKernels().interleavePlanes;
  if (kernel != nullptr && n >= 16) {
    kernel(row, red, green, blue, n);
    return;
  }
  InterleavePlanesScalar(row, red, green, blue, n);
}

void MergePlaneBits(uint8_t* row, const uint8_t* planes, size_t stride, size_t n) {
  const uint8_t* p = planes;
  for (size_t x = 0; x < n; ++x, ++p) {
    const uint32_t bits = kPlaneBitsSpread[p[0]] | kPlaneBitsSpread[p[stride]] << 1 |
                          kPlaneBitsSpread[p[2 * stride]] << 2 | kPlaneBitsSpread[p[3 * stride]] << 3;
    std::memcpy(row + 4 * x, &bits, 4);
  }
}

}  // namespace vantorel::pcx
