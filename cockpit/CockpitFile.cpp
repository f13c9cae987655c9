#include "cockpit/CockpitFile.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/ByteReader.h"
#include "platform/FileText.h"

namespace vantorel {

namespace {

std::string Quoted(const std::filesystem::path& file) { return "\"" + file.string() + "\""; }

// `where` names the file as messages show it (quoted path).
CockpitError ReadBeyondEnd(const std::string& where, size_t offset) {
  return CockpitError(CockpitError::Kind::kIo,
                      "Read beyond end of file " + where + " at offset " + std::to_string(offset));
}

// The file's first `usedBytes` bytes (fewer if it is shorter), in one read-only open.
std::vector<uint8_t> ReadUsedBytes(const std::filesystem::path& file, size_t usedBytes) {
  Result<std::vector<uint8_t>> bytes = ReadFileBytes(file, {.limit = usedBytes});
  if (bytes.ok()) return std::move(bytes).value();
  if (bytes.reason() == kReadFailedReason) {
    throw CockpitError(CockpitError::Kind::kIo, "Cannot read file " + Quoted(file));
  }
  throw CockpitError(CockpitError::Kind::kIo, "Cannot open file " + Quoted(file) + ". " + bytes.reason());
}

// Asking for lcdunit, which has no row, raises std::invalid_argument rather than CockpitError, so
// handlers for CockpitError alone do not catch it.
const ElementInfo& SlotOf(Element element) {
  for (const auto& info : kElementTable) {
    if (info.element == element) return info;
  }
  throw std::invalid_argument(std::string("element has no coordinate slot: ") + ElementName(element));
}

// A readable rendering of a size text for messages: printable ASCII as is, other bytes as \xNN.
std::string Printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

int HexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const char* ElementName(Element element) {
  if (element == Element::lcdunit) return kLcdUnitName;
  for (const auto& info : kElementTable) {
    if (info.element == element) return info.name;
  }
  return "?";
}

const char* CockpitTypeName(CockpitType type) { return type == CockpitType::SVGA ? "SVGA" : "VGA"; }

int32_t LcdRule(uint8_t typeByte, uint8_t lcdByte) {
  switch (typeByte) {
    // Byte 190 gives 399.9994, rounded to 400. Byte 0 is a special case at 322, not the 0 the
    // product would give.
    case 0:
      // The factor is the decimal constant, not 40/19; no product for 1..255 lies half-way.
      return lcdByte == 0 ? 322 : static_cast<int32_t>(std::lround(lcdByte * 2.10526));
    case 1: return lcdByte + 126;
    default: return 0;
  }
}

int32_t ConvertSizeText(std::string_view text, const std::string& where) {
  // The text ends at its first zero byte.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  auto fail = [&]() -> int32_t {
    throw CockpitError(CockpitError::Kind::kConversion,
                       "'" + Printable(text) + "' is not a valid integer value (" + where + ")");
  };

  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return fail();

  // Hexadecimal: "$", "x", "X", "0x" or "0X", no sign, a 32-bit pattern of at most 8 digits
  // (leading zeros do not count).
  size_t hexStart = std::string_view::npos;
  if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
    hexStart = i + 1;
  } else if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hexStart = i + 2;
  }
  if (hexStart != std::string_view::npos) {
    if (hexStart == text.size()) return fail();
    uint32_t value = 0;
    int significant = 0;
    for (size_t k = hexStart; k < text.size(); ++k) {
      const int d = HexDigitValue(static_cast<unsigned char>(text[k]));
      if (d < 0) return fail();
      if (significant > 0 || d != 0) ++significant;
      if (significant > 8) return fail();
      value = (value << 4) | static_cast<uint32_t>(d);
    }
    return static_cast<int32_t>(value);
  }

  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return fail();
  int64_t value = 0;
  const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < '0' || c > '9') return fail();
    value = value * 10 + (c - '0');
    if (value > limit) return fail();
  }
  return static_cast<int32_t>(negative ? -value : value);
}

CockpitPicture ParseCockpitPicture(std::span<const uint8_t> bytes, const std::string& where) {
  if (bytes.size() > kUsedFileBytes) bytes = bytes.first(kUsedFileBytes);

  // The size text: N + 1 bytes from offset 32.
  if (bytes.size() <= kSizeCountOffset) throw ReadBeyondEnd(where, bytes.size());
  const size_t n = bytes[kSizeCountOffset];
  const size_t sizeTextEnd = kSizeTextOffset + n + 1;
  if (bytes.size() < sizeTextEnd) throw ReadBeyondEnd(where, bytes.size());
  const std::string_view sizeText(reinterpret_cast<const char*>(bytes.data()) + kSizeTextOffset, n + 1);

  CockpitPicture picture;
  picture.size = ConvertSizeText(sizeText, "size text at offset 32 of " + where);

  // The picture name: L + 1 bytes from offset 763, cut at the first zero byte.
  if (bytes.size() <= kNameCountOffset) throw ReadBeyondEnd(where, bytes.size());
  const size_t l = bytes[kNameCountOffset];
  if (bytes.size() < kNameOffset + l + 1) {
    throw CockpitError(CockpitError::Kind::kFormat, "Picture name of " + std::to_string(l + 1) +
                                                        " bytes at offset 763 reaches past the end of " + where + " (" +
                                                        std::to_string(bytes.size()) + " bytes)");
  }
  const char* name = reinterpret_cast<const char*>(bytes.data()) + kNameOffset;
  picture.name.assign(name, strnlen(name, l + 1));

  // The picture: size bytes from offset 1000, within the bytes that are used.
  const size_t available = bytes.size() > kPictureOffset ? bytes.size() - kPictureOffset : 0;
  if (picture.size < 0 || static_cast<size_t>(picture.size) > available) {
    throw CockpitError(CockpitError::Kind::kFormat, "Picture size " + std::to_string(picture.size) +
                                                        " at offset 1000 of " + where +
                                                        " is negative or reaches past the " +
                                                        std::to_string(available) + " picture bytes that can be read");
  }
  const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(kPictureOffset);
  picture.bytes.assign(first, first + picture.size);
  return picture;
}

// Each read is one read of the file's used bytes.
// The header's two bytes are all it needs: the rest of the file is not read.
CockpitHeader ReadCockpitHeader(const std::filesystem::path& file) {
  return CockpitBytes(file, kCockpitTypeOffset + 1).Header();
}

int32_t ReadElementCoordinate(const std::filesystem::path& file, Element element, Axis axis) {
  return CockpitBytes(file).ElementCoordinate(element, axis);
}

int32_t ReadLcdUnitY(const std::filesystem::path& file) { return CockpitBytes(file).LcdUnitY(); }

CockpitPicture ReadCockpitPicture(const std::filesystem::path& file) { return CockpitBytes(file).Picture(); }

// Every offset the header, coordinate and LCD reads look at lies below kUsedFileBytes, so the
// used bytes answer them as the file would.
CockpitBytes::CockpitBytes(const std::filesystem::path& file, size_t usedBytes)
    : where_(Quoted(file)), bytes_(ReadUsedBytes(file, usedBytes)) {}

ByteReader CockpitBytes::ReaderAt(size_t offset, size_t count) const {
  ByteReader reader(bytes_);
  if (!reader.Seek(offset)) throw ReadBeyondEnd(where_, offset);
  // The error names the offset where the bytes ran out: the end of the file.
  if (reader.remaining() < count) throw ReadBeyondEnd(where_, bytes_.size());
  return reader;
}

CockpitHeader CockpitBytes::Header() const {
  ByteReader reader = ReaderAt(kCockpitVersionOffset, 2);
  CockpitHeader header;
  reader.ReadU8(header.versionByte);
  reader.ReadU8(header.typeByte);
  return header;
}

int32_t CockpitBytes::ElementCoordinate(Element element, Axis axis) const {
  const ElementInfo& slot = SlotOf(element);
  ByteReader reader = ReaderAt(axis == Axis::kX ? slot.xOffset : slot.yOffset, 2);
  uint16_t value = 0;
  reader.ReadU16LittleEndian(value);
  return value;
}

int32_t CockpitBytes::LcdUnitY() const {
  // The rule depends on the type byte, so a file too short for either byte has no LCD position.
  ByteReader reader = ReaderAt(kCockpitTypeOffset, kLcdByteOffset - kCockpitTypeOffset + 1);
  uint8_t typeByte = 0, lcdByte = 0;
  reader.ReadU8(typeByte);
  reader.Skip(kLcdByteOffset - kCockpitTypeOffset - 1);
  reader.ReadU8(lcdByte);
  return LcdRule(typeByte, lcdByte);
}

CockpitPicture CockpitBytes::Picture() const { return ParseCockpitPicture(bytes_, where_); }

}  // namespace vantorel
