#include "picture/PcxLines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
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

// The run markers among 64 bytes whose byte 0 starts a token, given the mask of bytes >= kRunFlag.
// A byte that follows a marker is its value, whatever it holds; every other byte starts a token.
// So in each stretch of consecutive flagged bytes the first, third, fifth ... are markers. The
// stretches that begin on an even bit are found by adding their first bits to the mask: the carry
// clears exactly the bits of those stretches.
inline uint64_t RunMarkers64(uint64_t flagged) {
  constexpr uint64_t kEvenBits = 0x5555555555555555ULL;
  const uint64_t firsts = flagged & ~(flagged << 1);
  const uint64_t inEvenStretch = flagged & ~(flagged + (firsts & kEvenBits));
  return (inEvenStretch & kEvenBits) | (flagged & ~inEvenStretch & ~kEvenBits);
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

// Decodes tokens into `line` from byte x on until x reaches bytesPerLine (the line is complete)
// or the data ends; returns the new x. A run that ends beyond the line's end leaves x past
// bytesPerLine and its value in `runValue`; the caller carries the rest over. `line` has
// bytesPerLine + kLineSlack bytes.
//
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

#if defined(__GNUC__) && defined(__x86_64__)
#define VANTOREL_PCX_AVX512 1
// GCC 12 reports its own AVX-512 permute intrinsics as reading an uninitialised value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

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

__attribute__((target("avx512f,avx512bw,avx512vbmi,bmi,bmi2"))) inline void PrepareWindow(const uint8_t* p,
                                                                                          TokenWindow& w) {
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
__attribute__((target("avx512f,avx512bw,avx512vbmi,bmi,bmi2"))) uint32_t FillLineAvx512(TokenReader& in, uint8_t* line,
                                                                                        uint32_t x,
                                                                                        uint32_t bytesPerLine,
                                                                                        uint8_t& runValue) {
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
  return FillLineByTokens(in, line, static_cast<uint32_t>(dst - line), bytesPerLine, runValue);
}
#pragma GCC diagnostic pop

bool HaveAvx512Vbmi() {
  static const bool have = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
                           __builtin_cpu_supports("avx512vbmi") != 0 && __builtin_cpu_supports("bmi") != 0 &&
                           __builtin_cpu_supports("bmi2") != 0;
  return have;
}
#endif

// Row bytes 3x, 3x + 1, 3x + 2 = blue[x], green[x], red[x] for x < n.
void InterleavePlanesScalar(uint8_t* row, const uint8_t* red, const uint8_t* green, const uint8_t* blue, size_t n) {
  for (size_t x = 0; x < n; ++x) {
    row[3 * x] = blue[x];
    row[3 * x + 1] = green[x];
    row[3 * x + 2] = red[x];
  }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VANTOREL_PCX_SSSE3 1
// Row bytes 3x to 3x + 47 from pixels x to x + 15 of the three planes, by byte shuffles.
__attribute__((target("ssse3"))) inline void InterleaveGroupSsse3(uint8_t* row, const uint8_t* red,
                                                                  const uint8_t* green, const uint8_t* blue, size_t x) {
  // Output byte k of the group is pixel k / 3, blue, green or red by k % 3; -1 gives zero.
  // clang-format off
  const __m128i b0 = _mm_setr_epi8(0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5);
  const __m128i g0 = _mm_setr_epi8(-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1);
  const __m128i r0 = _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
  const __m128i b1 = _mm_setr_epi8(-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1);
  const __m128i g1 = _mm_setr_epi8(5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10);
  const __m128i r1 = _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1);
  const __m128i b2 = _mm_setr_epi8(-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1);
  const __m128i g2 = _mm_setr_epi8(-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1);
  const __m128i r2 = _mm_setr_epi8(10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15);
  // clang-format on
  const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x));
  const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + x));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x));
  __m128i* out = reinterpret_cast<__m128i*>(row + 3 * x);
  _mm_storeu_si128(
      out, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, b0), _mm_shuffle_epi8(g, g0)), _mm_shuffle_epi8(r, r0)));
  _mm_storeu_si128(
      out + 1, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, b1), _mm_shuffle_epi8(g, g1)), _mm_shuffle_epi8(r, r1)));
  _mm_storeu_si128(
      out + 2, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, b2), _mm_shuffle_epi8(g, g2)), _mm_shuffle_epi8(r, r2)));
}

// InterleavePlanesScalar, 16 pixels at a time.
__attribute__((target("ssse3"))) void InterleavePlanesSsse3(uint8_t* row, const uint8_t* red, const uint8_t* green,
                                                            const uint8_t* blue, size_t n) {
  if (n < 16) {
    InterleavePlanesScalar(row, red, green, blue, n);
    return;
  }
  size_t x = 0;
  for (; x + 16 <= n; x += 16) InterleaveGroupSsse3(row, red, green, blue, x);
  // The last group overlaps the one before and writes the same bytes again.
  if (x < n) InterleaveGroupSsse3(row, red, green, blue, n - 16);
}

bool HaveSsse3() {
  static const bool have = __builtin_cpu_supports("ssse3") != 0;
  return have;
}
#endif

}  // namespace

uint32_t FillLine(TokenReader& in, uint8_t* line, uint32_t x, uint32_t bytesPerLine, uint8_t& runValue) {
#if defined(VANTOREL_PCX_AVX512)
  if (HaveAvx512Vbmi()) return FillLineAvx512(in, line, x, bytesPerLine, runValue);
#endif
  return FillLineByTokens(in, line, x, bytesPerLine, runValue);
}

void InterleavePlanes(uint8_t* row, const uint8_t* red, const uint8_t* green, const uint8_t* blue, size_t n) {
#if defined(VANTOREL_PCX_SSSE3)
  if (HaveSsse3()) {
    InterleavePlanesSsse3(row, red, green, blue, n);
    return;
  }
#endif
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
