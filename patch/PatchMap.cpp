/*
 * Encodes an instrument position as game bytes and writes them into an existing executable.
 * PatchBytes picks the matching rows of kWordTable, or the single LCD byte, and encodes through
 * PatchWord or PatchLcdByte. Gp2ExeWriter checks the file in Open and keeps the cockpit type,
 * which Write needs to choose offsets. WritePatchValue runs Open, Write and Close as one call.
 */
#include "patch/PatchMap.h"

#include <algorithm>

namespace vantorel {

uint32_t HighestPatchOffset(CockpitType type) {
  // The search starts at the LCD byte and takes the second byte of each word, hence the + 1. With
  // the present tables the LCD offset wins, so an SVGA file needs at least 1285754 bytes.
  uint32_t highest = type == CockpitType::SVGA ? kSvgaLcdOffset : kVgaLcdOffset;
  for (const auto& row : kWordTable) {
    highest = std::max(highest, (type == CockpitType::SVGA ? row.svgaOffset : row.vgaOffset) + 1);
  }
  return highest;
}

// 65536 is 0x10000, five digits, so one shift leaves 0x1000, or 4096. -2 becomes 0xFFFFFFFE and
// ends as 0xFFFF.
uint16_t PatchWord(int64_t w) {
  // Negative values take their 32-bit two's complement form, which has eight digits.
  uint64_t u = w < 0 ? static_cast<uint32_t>(static_cast<int32_t>(w)) : static_cast<uint64_t>(w);
  while (u > 0xFFFF) u >>= 4;  // drop trailing hexadecimal digits until four remain
  return static_cast<uint16_t>(u);
}

uint8_t PatchLcdByte(CockpitType type, int32_t v) {
  if (type == CockpitType::VGA) return static_cast<uint8_t>((static_cast<int64_t>(v) - 126) & 0xFF);
  // 0.475 is 19/40: round 19v/40 to the nearest integer, halves to the even one, exactly.
  const int64_t num = 19 * static_cast<int64_t>(v);
  int64_t q = num / 40;
  int64_t r = num % 40;
  // C++ division truncates toward zero, so v = -1 first gives q = 0, r = -19; this turns it into q
  // = -1, r = 21, which then rounds up to 0.
  if (r < 0) {  // floor division
    r += 40;
    --q;
  }
  // v = 100 gives q = 47, r = 20: a tie with q odd, so 48. v = 60 gives q = 28, r = 20 and stays
  // 28.
  if (r > 20 || (r == 20 && (q & 1) != 0)) ++q;
  return static_cast<uint8_t>(q & 0xFF);
}

std::vector<PatchByte> PatchBytes(CockpitType type, Element element, Axis axis, int32_t v) {
  std::vector<PatchByte> bytes;
  const bool svga = type == CockpitType::SVGA;
  if (element == Element::lcdunit) {
    if (axis == Axis::kY) bytes.push_back({svga ? kSvgaLcdOffset : kVgaLcdOffset, PatchLcdByte(type, v)});
    return bytes;
  }
  for (const auto& row : kWordTable) {
    if (row.element != element || row.axis != axis) continue;
    const uint32_t offset = svga ? row.svgaOffset : row.vgaOffset;
    const uint16_t word = PatchWord(static_cast<int64_t>(v) + (svga ? row.svgaAddend : row.vgaAddend));
    bytes.push_back({offset, static_cast<uint8_t>(word & 0xFF)});
    bytes.push_back({offset + 1, static_cast<uint8_t>(word >> 8)});
  }
  return bytes;
}

bool HasDosSignature(const void* bytes, size_t size) {
  const auto* b = static_cast<const unsigned char*>(bytes);
  return size >= 2 && b[0] == 'M' && b[1] == 'Z';
}

Gp2ExeWriter::~Gp2ExeWriter() { Close(); }

bool Gp2ExeWriter::Open(const std::filesystem::path& exePath, CockpitType type) {
  Close();
  if (exePath.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(exePath, ec)) return false;
    // "r+b" opens an existing file for update: it neither creates nor truncates.
#ifdef _WIN32
  file_ = _wfopen(exePath.c_str(), L"r+b");
#else
  file_ = std::fopen(exePath.c_str(), "r+b");
#endif
  if (file_ == nullptr) return false;
  type_ = type;
  if (std::fseek(file_, 0, SEEK_END) != 0) {
    Close();
    return false;
  }
  const long size = std::ftell(file_);
  if (size < 0 || static_cast<unsigned long>(size) < HighestPatchOffset(type) + 1ul) {
    Close();
    return false;
  }
  // Every DOS and Windows program begins with "MZ"; anything else is not the game's executable.
  char signature[2] = {};
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fread(signature, 1, 2, file_) != 2 ||
      !HasDosSignature(signature, sizeof signature)) {
    Close();
    return false;
  }
  return true;
}

bool Gp2ExeWriter::Write(Element element, Axis axis, int32_t v) {
  if (file_ == nullptr) return false;
  const auto bytes = PatchBytes(type_, element, axis, v);
  if (bytes.empty()) return false;
  for (const auto& b : bytes) {
    // The seek also meets the C rule that an update stream is repositioned between a read, as in
    // Open, and a write.
    if (std::fseek(file_, static_cast<long>(b.offset), SEEK_SET) != 0) return false;
    if (std::fputc(b.value, file_) == EOF) return false;
  }
  return true;
}

bool Gp2ExeWriter::Close() {
  if (file_ == nullptr) return true;
  const bool flushed = std::fflush(file_) == 0;
  // fclose runs even after a failed flush, and nulling file_ makes a second Close, such as the
  // destructor's, do nothing.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return flushed && closed;
}

bool WritePatchValue(const std::filesystem::path& exePath, CockpitType cockpitType, Element element, Axis axis,
                     int32_t v) noexcept {
  try {
    Gp2ExeWriter writer;
    if (!writer.Open(exePath, cockpitType)) return false;
    const bool written = writer.Write(element, axis, v);
    // Buffered bytes may fail to reach the file as late as this, so success needs both results.
    return writer.Close() && written;
  } catch (...) {
    return false;
  }
}

}  // namespace vantorel
