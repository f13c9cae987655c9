// The inner loops of the PCX decoder: a plane line's bytes from the run-length encoded data, and
// bitmap rows from complete plane lines. PCX.cpp drives them line by line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantorel::pcx {

// A byte with both high bits set starts a run: its low six bits count the copies of the next byte.
inline constexpr uint8_t kRunFlag = 0xC0;
inline constexpr uint8_t kRunLengthMask = 0x3F;
inline constexpr uint64_t kMaxRunLength = 63;

// Every plane line is decoded into a line buffer of BytesPerLine bytes and this many more: a token
// is stored as a block of up to kLineSlack bytes from its first position, whatever its length.
// The block's positions past the token are written again by later tokens of the line, or lie
// past the line's end where nothing is taken from, so the stores need no exact lengths.
inline constexpr uint32_t kLineSlack = 64;

// The encoded data and the read position in it, position <= size.
struct TokenReader {
  const uint8_t* data;
  size_t size;
  size_t position;
};

// Decodes tokens into `line` from byte x on until x reaches bytesPerLine (the line is complete)
// or the data ends; returns the new x. A run that ends beyond the line's end leaves x past
// bytesPerLine and its value in `runValue`; the caller carries the rest over. `line` has
// bytesPerLine + kLineSlack bytes. Uses the active kernels (picture/Kernels.h).
uint32_t FillLine(TokenReader& in, uint8_t* line, uint32_t x, uint32_t bytesPerLine, uint8_t& runValue);

// FillLine without vector kernels; those finish with it near the data's end.
uint32_t FillLineByTokens(TokenReader& in, uint8_t* line, uint32_t x, uint32_t bytesPerLine, uint8_t& runValue);

// Local to each file that includes it: the vector kernel files are compiled for other processors,
// and a shared copy the linker kept from one of them could run on a processor without them.
namespace {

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

}  // namespace

// Row bytes 3x, 3x + 1, 3x + 2 = blue[x], green[x], red[x] for x < n: three 8-bit planes into
// the bitmap's blue, green, red order.
void InterleavePlanes(uint8_t* row, const uint8_t* red, const uint8_t* green, const uint8_t* blue, size_t n);

// Four planes of 1 bit, plane q at planes + q * stride: plane byte x (pixels 8x to 8x + 7,
// leftmost in bit 7) gives bit q of the 4-bit indices in row bytes 4x to 4x + 3, the left pixel
// of each byte in the high half; for x < n.
void MergePlaneBits(uint8_t* row, const uint8_t* planes, size_t stride, size_t n);

}  // namespace vantorel::pcx
