#include "cockpit/CockpitFile.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <functional>
#include <future>

#include "CockpitFixture.h"
#include "TestFiles.h"
#include "picture/PCX.h"
#include "platform/Settings.h"

namespace vantorel {
namespace {

using test::Bytes;
using test::CockpitSpec;
using test::MakeCockpit;
using test::TempDir;
using test::WriteFile;

TEST(CockpitRead, HeaderCoordinatesAndLcd) {
  TempDir dir;
  CockpitSpec spec;
  spec.typeByte = 1;
  spec.versionByte = 12;
  spec.lcdByte = 19;
  Bytes bytes = MakeCockpit(spec);
  bytes[300] = 0x34;  // gear x
  bytes[301] = 0x12;
  bytes[302] = 0x99;  // not part of the value
  bytes[468] = 0xFF;  // damage x
  bytes[469] = 0xFF;
  WriteFile(dir / "a.vtl", bytes);

  const CockpitHeader h = ReadCockpitHeader(dir / "a.vtl");
  EXPECT_EQ(h.typeByte, 1);
  EXPECT_EQ(h.versionByte, 12);
  EXPECT_EQ(ReadElementCoordinate(dir / "a.vtl", Element::gear, Axis::kX), 4660);
  EXPECT_EQ(ReadElementCoordinate(dir / "a.vtl", Element::damage, Axis::kX), 65535);
  // status is element 10 but its slot lies after opp1..opp5 (element 10 of the fixture: 101, 102).
  EXPECT_EQ(ReadElementCoordinate(dir / "a.vtl", Element::status, Axis::kX), 101);
  EXPECT_EQ(ReadElementCoordinate(dir / "a.vtl", Element::status, Axis::kY), 102);
  EXPECT_EQ(ReadElementCoordinate(dir / "a.vtl", Element::opp1, Axis::kY), 112);
  EXPECT_EQ(ReadLcdUnitY(dir / "a.vtl"), 19 + 126);
}

TEST(CockpitRead, ElementTableIsInElementOrderAndCoversTheBlock) {
  std::vector<int> seen(476, 0);
  for (size_t i = 0; i < kElementTable.size(); ++i) {
    EXPECT_EQ(static_cast<int>(kElementTable[i].element), static_cast<int>(i + 1));
    EXPECT_EQ(kElementTable[i].yOffset, kElementTable[i].xOffset + 4);
    ++seen[kElementTable[i].xOffset];
    ++seen[kElementTable[i].yOffset];
  }
  for (int offset = 244; offset < 476; offset += 4) EXPECT_EQ(seen[offset], 1) << offset;
  EXPECT_STREQ(ElementName(Element::lcdunit), "lcdunit");
  EXPECT_STREQ(ElementName(Element::oppstrength), "oppstrength");
}

TEST(CockpitRead, LcdRule) {
  struct Case {
    uint8_t type, b;
    int32_t expected;
  };
  const Case cases[] = {
      {0, 0, 322},   {0, 1, 2},   {0, 19, 40},   {0, 100, 211}, {0, 153, 322}, {0, 228, 480},
      {0, 255, 537}, {1, 0, 126}, {1, 255, 381}, {2, 100, 0},   {255, 7, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LcdRule(c.type, c.b), c.expected) << "type " << int{c.type} << " byte " << int{c.b};
  }
}

TEST(CockpitRead, ShortFilesRaiseReadBeyondEnd) {
  TempDir dir;
  Bytes full = MakeCockpit({});
  // 481 bytes are enough for the header, all 58 coordinates and the LCD rule; 480 are not.
  WriteFile(dir / "481.vtl", Bytes(full.begin(), full.begin() + 481));
  EXPECT_EQ(ReadLcdUnitY(dir / "481.vtl"), 322);
  for (const auto& e : kElementTable) EXPECT_NO_THROW(ReadElementCoordinate(dir / "481.vtl", e.element, Axis::kY));

  WriteFile(dir / "480.vtl", Bytes(full.begin(), full.begin() + 480));
  EXPECT_NO_THROW(ReadCockpitHeader(dir / "480.vtl"));
  try {
    ReadLcdUnitY(dir / "480.vtl");
    FAIL() << "no error";
  } catch (const CockpitError& e) {
    EXPECT_EQ(e.kind(), CockpitError::Kind::kIo);
    EXPECT_NE(std::string(e.what()).find("Read beyond end of file"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("480.vtl"), std::string::npos) << e.what();
  }

  WriteFile(dir / "7.vtl", Bytes(full.begin(), full.begin() + 7));
  EXPECT_THROW(ReadCockpitHeader(dir / "7.vtl"), CockpitError);
  WriteFile(dir / "empty.vtl", Bytes{});
  EXPECT_THROW(ReadCockpitHeader(dir / "empty.vtl"), CockpitError);
  EXPECT_THROW(ReadCockpitPicture(dir / "empty.vtl"), CockpitError);
  EXPECT_THROW(ReadCockpitHeader(dir / "missing.vtl"), CockpitError);
  EXPECT_THROW(ReadCockpitPicture(dir / "missing.vtl"), CockpitError);
}

TEST(CockpitRead, SizeTextConversion) {
  struct Good {
    std::string text;
    int32_t value;
  };
  const Good good[] = {
      {std::string("1234\0", 5), 1234},
      {"12345", 12345},
      {std::string("  42\0junk", 9), 42},
      {"+17", 17},
      {"-5", -5},
      {"$ff", 255},
      {"x1F", 31},
      {"X1f", 31},
      {"0x10", 16},
      {"0X10", 16},
      {"$0000000012345678", 0x12345678},  // leading zeros are not significant
      {"$FFFFFFFF", -1},                  // a 32-bit pattern
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {std::string("7\0", 2), 7},
  };
  for (const auto& g : good) EXPECT_EQ(ConvertSizeText(g.text, "test"), g.value) << g.text;

  const std::string bad[] = {
      "1234 ",  // a blank after the digits
      "",       // no digit
      std::string("\0", 1),
      "   ",
      "+",
      "-$10",  // hexadecimal takes no sign
      "$",
      "0x",
      "12a",
      "$123456789",  // nine significant digits
      "2147483648",
      "-2147483649",
      "99999999999999999999",
  };
  for (const auto& b : bad) {
    try {
      ConvertSizeText(b, "size text at offset 32 of \"x.vtl\"");
      ADD_FAILURE() << "no error for '" << b << "'";
    } catch (const CockpitError& e) {
      EXPECT_EQ(e.kind(), CockpitError::Kind::kConversion);
      EXPECT_NE(std::string(e.what()).find("is not a valid integer value"), std::string::npos);
      EXPECT_NE(std::string(e.what()).find("x.vtl"), std::string::npos);
    }
  }
}

// The size text is N + 1 bytes long: the byte after the N digits counts.
TEST(CockpitRead, SizeTextIsNPlusOneBytes) {
  TempDir dir;
  CockpitSpec spec;
  spec.picture = Bytes(12345, 0x5A);
  Bytes bytes = MakeCockpit(spec);
  bytes[10] = 4;
  const char* digits = "1234";
  for (int i = 0; i < 4; ++i) bytes[32 + i] = static_cast<uint8_t>(digits[i]);

  bytes[36] = 0;
  WriteFile(dir / "a.vtl", bytes);
  EXPECT_EQ(ReadCockpitPicture(dir / "a.vtl").size, 1234);
  bytes[36] = '5';
  WriteFile(dir / "a.vtl", bytes);
  const CockpitPicture p = ReadCockpitPicture(dir / "a.vtl");
  EXPECT_EQ(p.size, 12345);
  EXPECT_EQ(p.bytes, spec.picture);
  bytes[36] = ' ';
  WriteFile(dir / "a.vtl", bytes);
  EXPECT_THROW(ReadCockpitPicture(dir / "a.vtl"), CockpitError);
}

TEST(CockpitRead, PictureNameIsLPlusOneBytesCutAtZero) {
  TempDir dir;
  CockpitSpec spec;
  spec.pictureName = "ABCDEFGHIJ";
  Bytes bytes = MakeCockpit(spec);
  WriteFile(dir / "a.vtl", bytes);
  EXPECT_EQ(ReadCockpitPicture(dir / "a.vtl").name, "ABCDEFGHIJ");
  bytes[773] = 'K';
  WriteFile(dir / "a.vtl", bytes);
  EXPECT_EQ(ReadCockpitPicture(dir / "a.vtl").name, "ABCDEFGHIJK");
  bytes[765] = 0;
  WriteFile(dir / "a.vtl", bytes);
  EXPECT_EQ(ReadCockpitPicture(dir / "a.vtl").name, "AB");
}

TEST(CockpitRead, OnlyTheFirst150001BytesAreUsed) {
  TempDir dir;
  CockpitSpec spec;
  spec.picture = Bytes(149001, 0x11);
  Bytes bytes = MakeCockpit(spec);
  EXPECT_EQ(bytes.size(), 150001u);
  WriteFile(dir / "max.vtl", bytes);
  EXPECT_EQ(ReadCockpitPicture(dir / "max.vtl").bytes.size(), 149001u);

  // One byte more in the size text reaches past offset 150,000 even though the file goes on.
  bytes.push_back(0x11);
  const std::string size = "149002";
  for (size_t i = 0; i < size.size(); ++i) bytes[32 + i] = static_cast<uint8_t>(size[i]);
  WriteFile(dir / "long.vtl", bytes);
  EXPECT_THROW(ReadCockpitPicture(dir / "long.vtl"), CockpitError);
}

// Sizes and names the file cannot hold are errors, never reads outside the bytes read.
TEST(CockpitRead, HostilePictureFieldsAreErrors) {
  struct Case {
    const char* why;
    void (*mutate)(Bytes&);
  };
  const Case cases[] = {
      {"negative size",
       [](Bytes& b) {
         b[10] = 2;
         b[32] = '-';
         b[33] = '1';
         b[34] = 0;
       }},
      {"size past the end",
       [](Bytes& b) {
         b[10] = 3;
         b[32] = '9';
         b[33] = '9';
         b[34] = '9';
         b[35] = 0;
       }},
      {"huge hexadecimal size",
       [](Bytes& b) {
         b[10] = 9;
         for (int i = 0; i < 9; ++i) b[32 + i] = "$7FFFFFFF"[i];
         b[41] = 0;
       }},
      {"size text past the end",
       [](Bytes& b) {
         b[10] = 255;
         b.resize(200);
       }},
      {"name past the end",
       [](Bytes& b) {
         b[762] = 255;
         b.resize(900);
       }},
      {"file ends before the name", [](Bytes& b) { b.resize(762); }},
      {"file ends before the size count", [](Bytes& b) { b.resize(10); }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Bytes bytes = MakeCockpit({});
    c.mutate(bytes);
    WriteFile(dir / "bad.vtl", bytes);
    EXPECT_THROW(ReadCockpitPicture(dir / "bad.vtl"), CockpitError) << c.why;
  }
}

#ifndef _WIN32
// Whether `read` answers within a few seconds with a pipe in place of its file. When it does not,
// the pipe is given an end (a writer that closes at once) so that the read returns and the test
// can go on.
bool AnswersWithoutWaiting(const std::filesystem::path& fifo, const std::function<void()>& read) {
  auto done = std::async(std::launch::async, [&] {
    try {
      read();
    } catch (const std::exception&) {
    }
  });
  if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return true;
  const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) close(fd);
  done.wait();
  return false;
}

// A pipe (or any other file that is not a regular file) in place of a file the program reads is
// refused before it is opened; opening it would wait for a writer that never comes.
TEST(NotARegularFile, RefusedBeforeOpening) {
  TempDir dir;
  const auto fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::function<void()> read;
  };
  const Case cases[] = {
      {"cockpit header", [&] { EXPECT_THROW(ReadCockpitHeader(fifo), CockpitError); }},
      {"cockpit picture", [&] { EXPECT_THROW(ReadCockpitPicture(fifo), CockpitError); }},
      {"settings file",
       [&] { EXPECT_THROW(IniSettingsStore(fifo).ReadString("Vantorel", "PATH", ""), SettingsError); }},
      {"PCX picture",
       [&] {
         PcxPalette palette;
         TPCX reader(palette);
         Bitmap bitmap;
         EXPECT_FALSE(reader.LoadBitmap(fifo, bitmap));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(AnswersWithoutWaiting(fifo, c.read));
  }
}
#endif

}  // namespace
}  // namespace vantorel

namespace vantorel {
namespace {

// What a read gave: its value, or its error's message.
template <class Read>
std::string ValueOrError(Read read) {
  try {
    return "value " + read();
  } catch (const CockpitError& e) {
    return std::string("error ") + e.what();
  }
}

// The file read once answers every read as the file's own reads do, values and errors, for
// files cut at every place a read cares about and for each kind of type byte.
TEST(CockpitBytes, AnswersLikeTheReadsOfTheFile) {
  TempDir dir;
  const auto path = dir / "c.vtl";
  CockpitSpec spec;
  spec.lcdByte = 77;
  spec.coords.assign(kElementTable.size(), {0x1234, 0xFFFF});
  spec.coords.back() = {7, 9};
  const Bytes whole = MakeCockpit(spec);
  for (uint8_t type : {0, 1, 5}) {
    for (size_t length : {size_t{0}, size_t{7}, size_t{8}, size_t{33}, size_t{301}, size_t{474}, size_t{480},
                          size_t{481}, size_t{800}, whole.size() - 1, whole.size()}) {
      SCOPED_TRACE(testing::Message() << "type " << int(type) << ", " << length << " bytes");
      Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
      if (length > kCockpitTypeOffset) file[kCockpitTypeOffset] = type;
      WriteFile(path, file);
      const CockpitBytes bytes(path);
      EXPECT_EQ(ValueOrError([&] {
                  const CockpitHeader h = bytes.Header();
                  return std::to_string(h.typeByte) + "/" + std::to_string(h.versionByte);
                }),
                ValueOrError([&] {
                  const CockpitHeader h = ReadCockpitHeader(path);
                  return std::to_string(h.typeByte) + "/" + std::to_string(h.versionByte);
                }));
      for (const ElementInfo& info : kElementTable) {
        for (Axis axis : {Axis::kX, Axis::kY}) {
          EXPECT_EQ(ValueOrError([&] { return std::to_string(bytes.ElementCoordinate(info.element, axis)); }),
                    ValueOrError([&] { return std::to_string(ReadElementCoordinate(path, info.element, axis)); }))
              << info.name;
        }
      }
      EXPECT_EQ(ValueOrError([&] { return std::to_string(bytes.LcdUnitY()); }),
                ValueOrError([&] { return std::to_string(ReadLcdUnitY(path)); }));
      auto picture = [](const CockpitPicture& p) {
        return std::to_string(p.size) + " " + p.name + " " + std::to_string(p.bytes.size());
      };
      EXPECT_EQ(ValueOrError([&] { return picture(bytes.Picture()); }),
                ValueOrError([&] { return picture(ReadCockpitPicture(path)); }));
    }
  }
  // A file that cannot be opened: the same error as the first read's.
  EXPECT_EQ(ValueOrError([&] { return std::to_string(CockpitBytes(dir / "none.vtl").LcdUnitY()); }),
            ValueOrError([&] { return std::to_string(ReadCockpitHeader(dir / "none.vtl").typeByte); }));
}

}  // namespace
}  // namespace vantorel
