// The PCX picture reader.
//
// TPCX decodes a ZSoft PCX picture (run-length encoded data) into a device-independent Bitmap.
// Six layouts are read, by bits per pixel and planes: 1 x 1, 4 x 1, 1 x 4, 8 x 1, 24 x 1
// (packed BGR) and 8 x 3 (red, green and blue planes); every other combination is refused.
// Colours come from the picture's header, from the 256-colour trailer of an 8-bit picture or
// from the system's default palette (Version 3 files), always by way of the caller's PcxPalette.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "picture/Bitmap.h"

namespace vantorel {

// How a read ended.
enum class PcxStatus : uint8_t {
  kSuccess = 0,
  kUnreadable = 1,   // no such file, short or foreign header, data ending before the last line
  kOutOfMemory = 2,  // the bitmap block cannot be allocated, does not fit a 32-bit size or is over the limits
  kUnsupported = 3,  // bits per pixel and planes not one of the six layouts, or an empty size
};
// A status for messages: "status 1, unreadable" and so on.
const char* PcxStatusText(PcxStatus status);

// What a read gives back: its status, with the reason the reader found.
struct [[nodiscard]] PcxResult {
  PcxStatus status = PcxStatus::kSuccess;
  std::string reason;  // empty on success

  bool ok() const { return status == PcxStatus::kSuccess; }
  explicit operator bool() const { return ok(); }
  // "status 1, unreadable: the first byte is 255, not 10", or the status alone without a reason.
  std::string Text() const;
};

// The colours reads take their colour tables from: 256 entries of red, green, blue, all zero when
// made. A read overwrites the entries its picture supplies and the bitmap's colour table is copied
// from here, so a picture that supplies fewer colours than its table holds shows the colours that
// earlier reads into the same palette left. A program keeps one for its whole run and hands it to
// every read; two reads must never use one palette at the same time.
struct PcxPalette {
  std::array<uint8_t, 3 * 256> rgb{};
};

// One reader; serves any number of reads, one after the other, all into the palette it was made
// with. After each read it holds no file data and no bitmap, only the scalar facts of the last
// read.
class TPCX {
 public:
  explicit TPCX(PcxPalette& palette);
  ~TPCX();
  TPCX(const TPCX&) = delete;
  TPCX& operator=(const TPCX&) = delete;

  // The largest picture a read takes, as a library for untrusted files lets its caller set it: a
  // header of a wider or taller picture, or of one of more pixels, is refused with kOutOfMemory
  // before anything is allocated. Until this is called only the bitmap's 32-bit size limits it.
  void SetLimits(int32_t maxWidth, int32_t maxHeight, int64_t maxPixels);

  // Reads the named file whole and decodes it, as the form below does. A file that does not exist
  // (or is a folder) gives status kUnreadable; an error while opening or reading it is thrown as
  // Error ("Cannot open file ..." or "Cannot read file ...").
  PcxResult LoadBitmap(const std::filesystem::path& path, Bitmap& into);

  // Decodes a whole PCX file already in memory into `into`, reusing its storage when it is large
  // enough; on failure `into` is empty. The bitmap's row padding is zero.
  PcxResult LoadBitmap(std::span<const uint8_t> bytes, Bitmap& into);

  // The picture's rows one at a time, for work that never needs the whole bitmap (the preview).
  // OpenRows takes the steps of LoadBitmap up to the bitmap's allocation, with the same checks,
  // status, reason and palette updates. ReadRow then gives the next line, top line first, as a
  // row of a 24-bit picture (3 * Width() bytes): the pixels ToPicture24 makes of LoadBitmap's
  // bitmap. FinishRows decodes the lines nobody asked for, so that a file cut short fails as
  // LoadBitmap fails. Each gives the status and reason of a failure. `bytes` must stay alive until
  // FinishRows or the next read.
  PcxResult OpenRows(std::span<const uint8_t> bytes);
  PcxResult ReadRow(uint8_t* out);
  PcxResult FinishRows();
  // The same rows of an 8-bit picture of one plane as its palette indices, for work that looks
  // them up itself. IndexPlanes is the colour table as ReadRow uses it, three planes of 256 bytes
  // (blue, green, red; indices beyond the palette's colours give black), or null for pictures of
  // another kind. ReadIndexRow writes the next line's RowBytes() bytes of bitmap row, the pixels'
  // indices first: only the bytes the file stores, so `out` must hold zeros, or what an earlier
  // ReadIndexRow of this reader wrote there, before.
  const uint8_t* IndexPlanes() const;
  int32_t RowBytes() const { return FRowSize; }
  PcxResult ReadIndexRow(uint8_t* out);
  // A row ReadIndexRow gave, as ReadRow gives it.
  void ConvertIndexRow(const uint8_t* indices, uint8_t* out) const;

  // The header's facts as the last read found them (zero before the first).
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  uint8_t BitCount() const { return FBitCount; }
  uint8_t Planes() const { return FPlanes; }
  int32_t BytesPerLine() const { return FBytesPerLine; }

 private:
  struct Layout;
  // The line writers: each takes complete plane lines from line buffers into the bitmap's rows.
  struct LineDecoder;

  // The file being read, whole, and the read position in it.
  struct MemoryStream {
    std::span<const uint8_t> bytes;
    size_t position = 0;
  };

  // The steps of a read, in order; each returns whether FStatus is still kSuccess.
  bool ReadHeader();
  bool ReadPalette256();
  bool BuildBitmapInfo();
  bool DecodeImage();
  // BuildBitmapInfo's checks of the sizes, before anything is allocated.
  bool CheckBitmapSize();
  // Sets up the decoder at the start of the data; NextLine decodes the next picture line (top
  // line first) into a bitmap row, or fails with the line where the data ends.
  bool StartLines();
  bool NextLine(uint8_t* row);
  size_t StoredRowBytes() const;

  static const Layout* FindLayout(uint8_t bitCount, uint8_t planes);
  // Sets FStatus and the reason; returns false, for `return Fail(...)`.
  bool Fail(PcxStatus status, std::string reason);
  // The status and reason of the step that failed, or success.
  PcxResult ReadResult() const { return {FStatus, FReason}; }
  // What ReadRow and ReadIndexRow give when no rows are open (or not as indices).
  PcxResult NoRowsOpen() const;
  void ResetFields();

  PcxPalette& FPalette;
  int32_t FMaxWidth = std::numeric_limits<int32_t>::max();
  int32_t FMaxHeight = std::numeric_limits<int32_t>::max();
  int64_t FMaxPixels = std::numeric_limits<int64_t>::max();

  uint8_t FPlanes = 0;
  int32_t FBytesPerLine = 0;
  int32_t FRowSize = 0;
  int32_t FBlockSize = 0;
  Bitmap* FBitmapInfo = nullptr;     // the bitmap being built, during a read only
  const uint8_t* FHeader = nullptr;  // the 128 header bytes, while ReadHeader examines them
  uint8_t* FPixels = nullptr;        // the first row in memory of FBitmapInfo
  MemoryStream FStream;
  PcxStatus FStatus = PcxStatus::kSuccess;
  uint8_t FBitCount = 0;
  uint16_t FColors = 0;
  int32_t FHeight = 0;
  int32_t FWidth = 0;
  const Layout* FLayout = nullptr;        // the layout ReadHeader accepted
  std::string FReason;                    // why the last read failed: "the data ends in line 37 of 480", ...
  std::unique_ptr<LineDecoder> FDecoder;  // during a read only
  // Streaming: the row being decoded and its conversion to 24 bits.
  std::vector<uint8_t> FRowBuffer;
  std::unique_ptr<RowConverter> FConverter;
};

}  // namespace vantorel
