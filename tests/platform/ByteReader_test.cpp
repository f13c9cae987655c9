#include "platform/ByteReader.h"

#include <gtest/gtest.h>

#include <array>

namespace vantorel {
namespace {

constexpr std::array<uint8_t, 7> kBytes{0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF};

TEST(ByteReader, ReadsLittleEndianFieldsInOrder) {
  ByteReader reader(kBytes);
  uint16_t word = 0;
  uint32_t dword = 0;
  uint8_t byte = 0;
  ASSERT_TRUE(reader.ReadU16LittleEndian(word));
  EXPECT_EQ(word, 0x1234);
  ASSERT_TRUE(reader.ReadU32LittleEndian(dword));
  EXPECT_EQ(dword, 0x12345678u);
  ASSERT_TRUE(reader.ReadU8(byte));
  EXPECT_EQ(byte, 0xFF);
  EXPECT_EQ(reader.offset(), kBytes.size());
  EXPECT_EQ(reader.remaining(), 0u);
}

// A read that does not fit returns nothing, leaves its output alone and does not move, so a
// shorter read after it still works.
TEST(ByteReader, AFailedReadDoesNothing) {
  ByteReader reader(kBytes);
  ASSERT_TRUE(reader.Seek(5));
  uint32_t dword = 7;
  EXPECT_FALSE(reader.ReadU32LittleEndian(dword));
  EXPECT_EQ(dword, 7u);
  EXPECT_FALSE(reader.Read(3).has_value());
  EXPECT_FALSE(reader.Skip(3));
  EXPECT_EQ(reader.offset(), 5u);
  uint16_t word = 0;
  ASSERT_TRUE(reader.ReadU16LittleEndian(word));
  EXPECT_EQ(word, 0xFF12);
  uint8_t byte = 9;
  EXPECT_FALSE(reader.ReadU8(byte));
  EXPECT_EQ(byte, 9);

  EXPECT_FALSE(reader.Seek(kBytes.size() + 1));
  EXPECT_EQ(reader.offset(), kBytes.size());
  ASSERT_TRUE(reader.Seek(0));
  const auto all = reader.Read(kBytes.size());
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), kBytes.size());
  // An empty read at the end works and moves nowhere.
  EXPECT_TRUE(reader.Read(0).has_value());
}

}  // namespace
}  // namespace vantorel
