#include "picture/PCX.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace vantorel {

const char* PcxStatusText(PcxStatus status) {
  switch (status) {
    case PcxStatus::kUnreadable: return "status 1, unreadable";
    case PcxStatus::kOutOfMemory: return "status 2, out of memory";
    case PcxStatus::kUnsupported: return "status 3, unsupported format";
    case PcxStatus::kSuccess: break;
  }
  return "no bitmap";
}

std::array<uint8_t, 3 * 256> PCXPalette{};

namespace {

// The PCX header: 128 bytes, multi-byte fields little-endian.
constexpr size_t kHeaderSize = 128;
constexpr size_t kManufacturerOffset = 0;  // must be kZsoftManufacturer
constexpr size_t kVersionOffset = 1;
constexpr size_t kBitsPerPixelOffset = 3;  // bits of one pixel in one plane
constexpr size_t kXMinOffset = 4;
constexpr size_t kYMinOffset = 6;
constexpr size_t kXMaxOffset = 8;
constexpr size_t kYMaxOffset = 10;
constexpr size_t kColormapOffset = 16;  // 16 entries of red, green, blue
constexpr size_t kNPlanesOffset = 65;
constexpr size_t kBytesPerLineOffset = 66;  // one plane of one line, padding included

constexpr uint8_t kZsoftManufacturer = 10;
constexpr uint8_t kVersionWithoutPalette = 3;
constexpr uint16_t kMaxHeaderColors = 16;

// An 8-bit picture may end in the marker byte and 256 entries of red, green, blue.
constexpr size_t kTrailerSize = 769;
constexpr uint8_t kTrailerMarker = 12;

// A byte with both high bits set starts a run: its low six bits count the copies of the next byte.
constexpr uint8_t kRunFlag = 0xC0;
constexpr uint8_t kRunLengthMask = 0x3F;
constexpr uint64_t kMaxRunLength = 63;

// The system's default palette: the 20 static colours of the Windows GDI's stock DEFAULT_PALETTE
// (10 at the start of the system palette, 10 at the end), red, green, blue, in the order its
// entries are numbered. Version 3 pictures of up to 16 colours take its first entries.
// clang-format off
constexpr uint8_t kSystemDefaultPalette[20][3] = {
  {  0,   0,   0}, {128,   0,   0}, {  0, 128,   0}, {128, 128,   0}, {  0,   0, 128},
  {128,   0, 128}, {  0, 128, 128}, {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
  {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255,   0,   0}, {  0, 255,   0},
  {255, 255,   0}, {  0,   0, 255}, {255,   0, 255}, {  0, 255, 255}, {255, 255, 255},
};
// clang-format on
static_assert(kMaxHeaderColors <= std::size(kSystemDefaultPalette));

uint16_t GetU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

enum class WriterKind : uint8_t { kPackedByte, kPlaneByte, kPlaneBits };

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

// Every plane line is decoded into a line buffer of BytesPerLine bytes and this many more: a token
// is stored as a block of up to kLineSlack bytes from its first position, whatever its length.
// The block's positions past the token are written again by later tokens of the line, or lie
// past the line's end where nothing is taken from, so the stores need no exact lengths.
constexpr uint32_t kLineSlack = 64;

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

// The bytes a token starting with byte b puts out: row 0 counts a literal as 1, row 1 as 0.
constexpr std::array<std::array<uint8_t, 256>, 2> kTokenLengths = [] {
  std::array<std::array<uint8_t, 256>, 2> lengths{};
  for (int b = 0; b < 256; ++b) {
    lengths[0][b] = static_cast<uint8_t>(b >= kRunFlag ? b & kRunLengthMask : 1);
    lengths[1][b] = static_cast<uint8_t>(b >= kRunFlag ? b & kRunLengthMask : 0);
  }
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

// The encoded data and the read position in it, position <= size.
struct TokenReader {
  const uint8_t* data;
  size_t size;
  size_t position;
};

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
        const uint32_t count = kTokenLengths[0][p[i]];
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
// FillLineByTokens with 64-byte vectors, for processors with AVX-512 byte permutes. Tokens are
// taken in groups: a run, or a whole stretch of literal bytes up to the next run marker (or the
// end of the 64-byte window), each group one permute and one 64-byte store. A literal group
// that crosses the line's end is cut there; its remaining bytes start the next line.
// GCC 12 reports its own AVX-512 permute intrinsics as reading an uninitialised value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f,avx512bw,avx512vbmi,bmi,bmi2"))) uint32_t FillLineAvx512(TokenReader& in, uint8_t* line,
                                                                                        uint32_t x,
                                                                                        uint32_t bytesPerLine,
                                                                                        uint8_t& runValue) {
  // The permute orders: row 0 copies 64 literals in order, row 1 repeats a run's value byte.
  alignas(64) static constexpr std::array<std::array<uint8_t, 64>, 2> kOrders = [] {
    std::array<std::array<uint8_t, 64>, 2> orders{};
    for (uint8_t k = 0; k < 64; ++k) orders[0][k] = k;
    return orders;
  }();

  const uint8_t* const data = in.data;
  size_t pos = in.position;
  // A group is read as the 64 bytes from its first literal or from its run's value byte, which
  // lies at most 64 bytes after the window's start.
  const size_t fastEnd = in.size >= 128 ? in.size - 128 : 0;
  const __m512i runFlag = _mm512_set1_epi8(static_cast<char>(kRunFlag));
  uint8_t* dst = line + x;
  uint8_t* const lineEnd = line + bytesPerLine;
  while (dst < lineEnd && pos <= fastEnd) {
    const uint8_t* const p = data + pos;
    const uint64_t markers = RunMarkers64(_mm512_cmpge_epu8_mask(_mm512_loadu_si512(p), runFlag));
    const uint64_t literals = ~(markers << 1) & ~markers;
    uint64_t groups = markers | (literals & ~(literals << 1));
    do {
      const auto i = static_cast<size_t>(std::countr_zero(groups));
      groups &= groups - 1;
      const auto run = static_cast<size_t>(markers >> i) & 1;
      // Literals up to the next marker: none for a run, whose marker is at i.
      const size_t literalCount = static_cast<size_t>(std::countr_zero(markers & (~0ULL << i))) - i;
      const size_t count = literalCount | kTokenLengths[1][p[i]];
      const __m512i bytes = _mm512_loadu_si512(p + i + run);
      const __m512i order = _mm512_load_si512(kOrders[run].data());
      _mm512_storeu_si512(dst, _mm512_permutexvar_epi8(order, bytes));
      dst += count;
      if (dst >= lineEnd) {
        if (run != 0) {
          in.position = pos + i + 2;
          runValue = p[i + 1];
          return static_cast<uint32_t>(dst - line);
        }
        // The literals past the line's end belong to the next line.
        in.position = pos + i + count - static_cast<size_t>(dst - lineEnd);
        return bytesPerLine;
      }
    } while (groups != 0);
    pos += 64 + static_cast<size_t>(markers >> 63);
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

// FillLineByTokens or a faster equivalent for this processor.
uint32_t FillLine(TokenReader& in, uint8_t* line, uint32_t x, uint32_t bytesPerLine, uint8_t& runValue) {
#if defined(VANTOREL_PCX_AVX512)
  if (HaveAvx512Vbmi()) return FillLineAvx512(in, line, x, bytesPerLine, runValue);
#endif
  return FillLineByTokens(in, line, x, bytesPerLine, runValue);
}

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

void InterleavePlanes(uint8_t* row, const uint8_t* red, const uint8_t* green, const uint8_t* blue, size_t n) {
#if defined(VANTOREL_PCX_SSSE3)
  if (HaveSsse3()) {
    InterleavePlanesSsse3(row, red, green, blue, n);
    return;
  }
#endif
  InterleavePlanesScalar(row, red, green, blue, n);
}

}  // namespace

// One row of the layout table: FBitCount (bits per pixel times planes), planes, and the line
// writer. The bitmap has FBitCount bits per pixel in every layout.
struct TPCX::Layout {
  uint8_t bitCount;
  uint8_t planes;
  WriterKind writer;
};

const TPCX::Layout* TPCX::FindLayout(uint8_t bitCount, uint8_t planes) {
  // clang-format off
  static constexpr std::array<Layout, 6> kLayouts = {{
    // FBitCount  planes  line writer
    { 1,          1,      WriterKind::kPackedByte},  // 8 pixels a byte, leftmost in the high bit
    { 4,          1,      WriterKind::kPackedByte},  // 2 pixels a byte, left pixel in the high half
    { 4,          4,      WriterKind::kPlaneBits},   // four planes of 1 bit per pixel
    { 8,          1,      WriterKind::kPackedByte},  // 1 byte a pixel, a palette index
    {24,          1,      WriterKind::kPackedByte},  // 3 bytes a pixel, copied unchanged
    {24,          3,      WriterKind::kPlaneByte},   // planes of 8 bits: red, green, blue
  }};
  // clang-format on
  for (const Layout& layout : kLayouts) {
    if (layout.bitCount == bitCount && layout.planes == planes) return &layout;
  }
  return nullptr;
}

// The line sinks take each complete plane line from its line buffer into the bitmap: Line(plane)
// is the buffer of a plane, Done(row, plane) takes that plane's line into row `row` of memory.
// Each stores the `store` first bytes of a plane line (those that hold pixels) and drops the rest.

// One plane: byte x of the line is byte x of the row.
class TPCX::PutPackedByte {
 public:
  PutPackedByte(uint8_t* pixels, size_t rowSize, uint32_t store, uint8_t* buffer, size_t)
      : pixels_(pixels), rowSize_(rowSize), store_(store), buffer_(buffer) {}
  uint8_t* Line(uint32_t) const { return buffer_; }
  void Done(int32_t row, uint32_t) const {
    std::memcpy(pixels_ + static_cast<size_t>(row) * rowSize_, buffer_, store_);
  }

 private:
  uint8_t* pixels_;
  size_t rowSize_;
  size_t store_;
  uint8_t* buffer_;
};

// Three planes of 8 bits, red, green, blue: plane byte x goes to the row's byte 3x + 2, 3x + 1 or
// 3x, the bitmap's blue, green, red order. The row is written once its blue line is complete.
class TPCX::PutPlaneByte {
 public:
  PutPlaneByte(uint8_t* pixels, size_t rowSize, uint32_t store, uint8_t* buffer, size_t stride)
      : pixels_(pixels), rowSize_(rowSize), store_(store), buffer_(buffer), stride_(stride) {}
  uint8_t* Line(uint32_t plane) const { return buffer_ + plane * stride_; }
  void Done(int32_t row, uint32_t plane) const {
    if (plane != 2) return;
    InterleavePlanes(pixels_ + static_cast<size_t>(row) * rowSize_, buffer_, buffer_ + stride_, buffer_ + 2 * stride_,
                     store_);
  }

 private:
  uint8_t* pixels_;
  size_t rowSize_;
  size_t store_;
  uint8_t* buffer_;
  size_t stride_;
};

// Four planes of 1 bit: plane byte x gives bit `plane` of the nibbles in the row's bytes 4x to
// 4x + 3. The row is written once its last plane line is complete.
class TPCX::PutPlaneBits {
 public:
  PutPlaneBits(uint8_t* pixels, size_t rowSize, uint32_t store, uint8_t* buffer, size_t stride)
      : pixels_(pixels), rowSize_(rowSize), store_(store), buffer_(buffer), stride_(stride) {}
  uint8_t* Line(uint32_t plane) const { return buffer_ + plane * stride_; }
  void Done(int32_t row, uint32_t plane) const {
    if (plane != 3) return;
    uint8_t* dst = pixels_ + static_cast<size_t>(row) * rowSize_;
    const uint8_t* p = buffer_;
    for (size_t x = 0; x < store_; ++x, p++) {
      const uint32_t bits = kPlaneBitsSpread[p[0]] | kPlaneBitsSpread[p[stride_]] << 1 |
                            kPlaneBitsSpread[p[2 * stride_]] << 2 | kPlaneBitsSpread[p[3 * stride_]] << 3;
      std::memcpy(dst + 4 * x, &bits, 4);
    }
  }

 private:
  uint8_t* pixels_;
  size_t rowSize_;
  size_t store_;
  uint8_t* buffer_;
  size_t stride_;
};

void TPCX::ResetFields() {
  FPlanes = 0;
  FBytesPerLine = 0;
  FRowSize = 0;
  FBlockSize = 0;
  FBitmapInfo = nullptr;
  FHeader = nullptr;
  FPixels = nullptr;
  FStream = {};
  FStatus = PcxStatus::kSuccess;
  FBitCount = 0;
  FColors = 0;
  FHeight = 0;
  FWidth = 0;
  FLayout = nullptr;
}

std::optional<Bitmap> TPCX::LoadBitmap(const std::filesystem::path& path) {
  Bitmap bitmap;
  if (!LoadBitmap(path, bitmap)) return std::nullopt;
  return bitmap;
}

bool TPCX::LoadBitmap(const std::filesystem::path& path, Bitmap& into) {
  ResetFields();
  into.Clear();
  std::error_code error;
  const auto state = std::filesystem::status(path, error);
  if (!std::filesystem::exists(state) || std::filesystem::is_directory(state)) {
    FStatus = PcxStatus::kUnreadable;
    return false;
  }

  // Loading the file counts as running out of memory until it is in.
  FStatus = PcxStatus::kOutOfMemory;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file \"" + path.string() + "\"");
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0 || !in) throw std::runtime_error("Cannot read file \"" + path.string() + "\"");
  // Not value-initialised: every byte is read into at once.
  std::unique_ptr<uint8_t[]> file(new uint8_t[static_cast<size_t>(size) + 1]);
  in.read(reinterpret_cast<char*>(file.get()), size);
  if (in.gcount() != size) throw std::runtime_error("Cannot read file \"" + path.string() + "\"");
  in.close();
  FStatus = PcxStatus::kSuccess;
  return LoadBitmap(std::span<const uint8_t>(file.get(), static_cast<size_t>(size)), into);
}

std::optional<Bitmap> TPCX::LoadBitmap(std::span<const uint8_t> bytes) {
  Bitmap bitmap;
  if (!LoadBitmap(bytes, bitmap)) return std::nullopt;
  return bitmap;
}

bool TPCX::LoadBitmap(std::span<const uint8_t> bytes, Bitmap& into) {
  ResetFields();
  FStream.bytes = bytes;
  FBitmapInfo = &into;
  // The decoded DIB is the platform bitmap here: on success it is handed out as it stands.
  const bool made = ReadHeader() && ReadPalette256() && BuildBitmapInfo() && DecodeImage();
  if (!made) into.Clear();
  FStream = {};
  FBitmapInfo = nullptr;
  FPixels = nullptr;
  FLayout = nullptr;
  return made;
}

bool TPCX::ReadHeader() {
  if (FStream.bytes.size() < kHeaderSize || FStream.bytes[kManufacturerOffset] != kZsoftManufacturer) {
    FStatus = PcxStatus::kUnreadable;
    return false;
  }
  FHeader = FStream.bytes.data();
  FStream.position = kHeaderSize;

  const uint8_t bitsPerPixel = FHeader[kBitsPerPixelOffset];
  FPlanes = FHeader[kNPlanesOffset];
  FBitCount = static_cast<uint8_t>(bitsPerPixel * FPlanes);
  FWidth = static_cast<int32_t>(GetU16(FHeader + kXMaxOffset)) - GetU16(FHeader + kXMinOffset) + 1;
  FHeight = static_cast<int32_t>(GetU16(FHeader + kYMaxOffset)) - GetU16(FHeader + kYMinOffset) + 1;
  FBytesPerLine = GetU16(FHeader + kBytesPerLineOffset);

  // Palette. Pictures of more than 8 bits have none; 8-bit pictures get theirs from the trailer.
  FColors = FBitCount <= 8 ? static_cast<uint16_t>(1u << FBitCount) : 0;
  if (FColors > 0 && FColors <= kMaxHeaderColors) {
    const uint8_t version = FHeader[kVersionOffset];
    if (version == kVersionWithoutPalette && FBitCount == 1) {
      const uint8_t blackWhite[6] = {0, 0, 0, 255, 255, 255};
      std::copy(std::begin(blackWhite), std::end(blackWhite), PCXPalette.begin());
    } else if (version == kVersionWithoutPalette) {
      for (uint16_t i = 0; i < FColors; ++i) {
        std::copy_n(kSystemDefaultPalette[i], 3, PCXPalette.begin() + 3 * i);
      }
    } else {
      std::copy_n(FHeader + kColormapOffset, 3 * FColors, PCXPalette.begin());
    }
  }

  // The palette above is written before this check, so a refused header may still change it.
  FLayout = FindLayout(FBitCount, FPlanes);
  if (FLayout == nullptr || FWidth < 1 || FHeight < 1) FStatus = PcxStatus::kUnsupported;
  FHeader = nullptr;
  return FStatus == PcxStatus::kSuccess;
}

bool TPCX::ReadPalette256() {
  const std::span<const uint8_t> file = FStream.bytes;
  if (FBitCount != 8 || file.size() <= kTrailerSize) return true;
  FStream.position = file.size() - kTrailerSize;
  if (file[FStream.position++] != kTrailerMarker) return true;
  // The marker stands kTrailerSize bytes before the end, so all 768 palette bytes follow it.
  std::copy_n(file.begin() + static_cast<ptrdiff_t>(FStream.position), PCXPalette.size(), PCXPalette.begin());
  FStream.position += PCXPalette.size();
  return true;
}

bool TPCX::BuildBitmapInfo() {
  const int64_t rowSize = Bitmap::RowSizeFor(FWidth, FBitCount);
  const int64_t blockSize = Bitmap::BlockSizeFor(FWidth, FHeight, FBitCount, FColors);
  if (blockSize > Bitmap::kMaxBlockSize) {
    FStatus = PcxStatus::kOutOfMemory;
    return false;
  }
  FRowSize = static_cast<int32_t>(rowSize);
  FBlockSize = static_cast<int32_t>(blockSize);

  // Refuse before allocating a picture the file cannot fill: every two bytes of data give at
  // most kMaxRunLength stored bytes, and every stored byte of every plane line is needed.
  const uint64_t dataBytes = FStream.bytes.size() - kHeaderSize;
  const uint64_t mostBytes = dataBytes / 2 * kMaxRunLength + dataBytes % 2;
  const uint64_t neededBytes = static_cast<uint64_t>(FBytesPerLine) * FPlanes * static_cast<uint64_t>(FHeight);
  if (FBytesPerLine == 0 || neededBytes > mostBytes) {
    // With no bytes per line no line ever ends, so the data always runs out first.
    FStatus = PcxStatus::kUnreadable;
    return false;
  }

  try {
    if (!FBitmapInfo->Allocate(FWidth, FHeight, FBitCount, FColors)) {
      FStatus = PcxStatus::kOutOfMemory;
      return false;
    }
  } catch (const std::bad_alloc&) {
    FStatus = PcxStatus::kOutOfMemory;
    return false;
  }
  for (uint16_t i = 0; i < FColors; ++i) {
    FBitmapInfo->SetColor(i, PCXPalette[3 * i], PCXPalette[3 * i + 1], PCXPalette[3 * i + 2]);
  }
  FPixels = FBitmapInfo->Pixels();
  return true;
}

// The decoding loop: plane line after plane line into the writer's line buffers, each complete
// line handed to the writer. A run that goes past a line's end continues on the next plane line,
// as far as it reaches; the rest of a run beyond the last line is dropped.
template <class Writer>
bool TPCX::DecodeRuns(uint32_t pixelBytes) {
  const auto bytesPerLine = static_cast<uint32_t>(FBytesPerLine);
  const size_t stride = static_cast<size_t>(bytesPerLine) + kLineSlack;
  std::unique_ptr<uint8_t[]> buffer;
  try {
    // Not value-initialised: a line's bytes are read only once they have been decoded.
    buffer.reset(new uint8_t[stride * FPlanes]);
  } catch (const std::bad_alloc&) {
    FStatus = PcxStatus::kOutOfMemory;
    return false;
  }
  const Writer writer(FPixels, static_cast<size_t>(FRowSize), std::min(pixelBytes, bytesPerLine), buffer.get(), stride);
  TokenReader in{FStream.bytes.data(), FStream.bytes.size(), FStream.position};
  const uint32_t planes = FPlanes;
  int32_t row = FHeight - 1;  // the top line is the last row in memory
  uint32_t plane = 0;
  uint8_t* line = writer.Line(0);
  uint32_t x = 0;
  bool complete = false;
  for (;;) {
    uint8_t runValue = 0;
    x = FillLine(in, line, x, bytesPerLine, runValue);
    if (x < bytesPerLine) break;  // the data ended first
    uint32_t rest = x - bytesPerLine;
    for (;;) {
      writer.Done(row, plane);
      if (++plane == planes) {
        plane = 0;
        --row;
      }
      if (row < 0) break;
      line = writer.Line(plane);
      if (rest < bytesPerLine) break;
      std::memset(line, runValue, bytesPerLine);
      rest -= bytesPerLine;
    }
    if (row < 0) {
      complete = true;
      break;
    }
    std::memset(line, runValue, rest);
    x = rest;
  }
  FStream.position = in.position;
  return complete;
}

bool TPCX::DecodeImage() {
  FStream.position = kHeaderSize;
  const auto rowSize = static_cast<size_t>(FRowSize);
  const auto bytesPerLine = static_cast<uint32_t>(FBytesPerLine);
  // Bytes of one plane line that hold pixels: ceil(width x bits per plane / 8).
  const uint32_t bitsPerPlane = FBitCount / FPlanes;
  const auto pixelBytes = static_cast<uint32_t>((static_cast<uint64_t>(FWidth) * bitsPerPlane + 7) / 8);

  // Bytes of each row the decoder writes; the rest is padding.
  const size_t storedPlaneBytes = std::min(pixelBytes, bytesPerLine);
  bool complete = false;
  size_t storedRowBytes = 0;
  switch (FLayout->writer) {
    case WriterKind::kPackedByte:
      complete = DecodeRuns<PutPackedByte>(pixelBytes);
      storedRowBytes = storedPlaneBytes;
      break;
    case WriterKind::kPlaneByte:
      complete = DecodeRuns<PutPlaneByte>(pixelBytes);
      storedRowBytes = 3 * storedPlaneBytes;
      break;
    case WriterKind::kPlaneBits:
      complete = DecodeRuns<PutPlaneBits>(pixelBytes);
      storedRowBytes = 4 * storedPlaneBytes;
      break;
  }
  if (!complete) {
    if (FStatus == PcxStatus::kSuccess) FStatus = PcxStatus::kUnreadable;
    return false;
  }
  // Row padding (and pixels a too-short BytesPerLine never reaches) reads as zero.
  if (storedRowBytes < rowSize) {
    for (int32_t r = 0; r < FHeight; ++r) {
      std::memset(FPixels + static_cast<size_t>(r) * rowSize + storedRowBytes, 0, rowSize - storedRowBytes);
    }
  }
  return true;
}

}  // namespace vantorel
