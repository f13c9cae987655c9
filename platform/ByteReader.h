// A bounds-checked reader of bytes in memory, for the fixed fields of a file format.
//
// Each read takes bytes from the current offset and moves past them. A read that would reach past
// the end fails: it returns nothing (or false) and does nothing, so the offset stays where it was
// and offset() tells where the failed read began, for the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vantorel {

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // The next `count` bytes; nothing when fewer are left.
  std::optional<std::span<const uint8_t>> Read(size_t count) {
    if (count > remaining()) return std::nullopt;
    const auto piece = bytes_.subspan(offset_, count);
    offset_ += count;
    return piece;
  }
  // Moves past `count` bytes; false when fewer are left.
  bool Skip(size_t count) { return Read(count).has_value(); }
  // Moves to `offset` from the start; false (and no move) when it lies past the end.
  bool Seek(size_t offset) {
    if (offset > bytes_.size()) return false;
    offset_ = offset;
    return true;
  }

  bool ReadU8(uint8_t& value) {
    const auto piece = Read(1);
    if (!piece) return false;
    value = (*piece)[0];
    return true;
  }
  bool ReadU16LittleEndian(uint16_t& value) {
    const auto piece = Read(2);
    if (!piece) return false;
    value = static_cast<uint16_t>((*piece)[0] | (*piece)[1] << 8);
    return true;
  }
  bool ReadU32LittleEndian(uint32_t& value) {
    const auto piece = Read(4);
    if (!piece) return false;
    const auto& b = *piece;
    value = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    return true;
  }

  // Bytes read (or skipped) so far: the offset of the next read.
  size_t offset() const { return offset_; }
  size_t remaining() const { return bytes_.size() - offset_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t offset_ = 0;
};

}  // namespace vantorel
