/*
 * Reads picture files into `Picture24` and encodes `Picture24` as PPM, BMP or PNG bytes. A read
 * picks its decoder by the file's extension, loads the whole file into memory and hands the bytes
 * on; PCX files go to `TPCX` instead. The PPM, BMP and PNG decoders check the signature and header
 * first, then the size through `CheckPictureSize`, and only then make room for pixels, so later
 * casts and products rest on that order. Pixels are held as blue, green, red, so the PPM and PNG
 * paths swap the outer two bytes while BMP copies them straight. Failures found here leave as
 * `PictureFileError`, its text naming the picture through `what` or the file's path.
 */
#include "picture/files/PictureFiles.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "picture/PCX.h"
#include "platform/FileText.h"
#include "platform/Utf8Path.h"

namespace vantorel {

namespace {

std::string Extension(const std::filesystem::path& file) {
  std::string ext = PathToUtf8(file.extension());
  // The parameter is `unsigned char` because `tolower` is undefined for negative values, which the
  // bytes of a non-ASCII UTF-8 name would be where `char` is signed.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

std::string Name(const std::filesystem::path& file) { return PathToUtf8(file); }

std::vector<uint8_t> Slurp(const std::filesystem::path& file) {
  // Only a regular file is opened: a pipe or a device may never answer, and a folder reads as
  // nothing.
  std::error_code ec;
  // With `ec` given, `status` doesn't throw. A path where nothing exists passes both tests below
  // and is left for `ReadFileBytes` to report.
  const auto status = std::filesystem::status(file, ec);
  if (std::filesystem::is_directory(status)) throw PictureFileError(Name(file) + ": it is a folder");
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    throw PictureFileError(Name(file) + ": it is not a regular file");
  }
  Result<std::vector<uint8_t>> bytes = ReadFileBytes(file);
  if (!bytes) {
    throw PictureFileError((bytes.reason() == kReadFailedReason ? "cannot read " : "cannot open ") + Name(file));
  }
  return std::move(bytes).value();
}

// Never returns, so a caller may index the bytes right after its length check without an `else` or
// a `return`.
[[noreturn]] void CutShort(const std::string& what, const std::string& kind) {
  throw PictureFileError(what + ": the " + kind + " file is cut short");
}

// ---- PPM and PGM: binary P6 and P5, 8 or 16 bits a sample.

class PnmHeader {
 public:
  explicit PnmHeader(std::span<const uint8_t> bytes, const std::string& what) : bytes_(bytes), what_(what) {}

  // A decimal number after blanks and comments.
  int64_t Number() {
    SkipBlanksAndComments();
    int64_t value = 0;
    size_t digits = 0;
    while (at_ < bytes_.size() && bytes_[at_] >= '0' && bytes_[at_] <= '9') {
      // Nine digits give at most 999999999, so `value` can't overflow. Leading zeros count as
      // digits too.
      if (++digits > 9) throw PictureFileError(what_ + ": a number in the PPM header is too large");
      value = value * 10 + (bytes_[at_++] - '0');
    }
    if (digits == 0) {
      // The end of the bytes means a short file; another character means a bad one. "P6 640 x"
      // fails as not valid, "P6 640" as cut short.
      if (at_ >= bytes_.size()) CutShort(what_, "PPM");
      throw PictureFileError(what_ + ": the PPM header is not valid");
    }
    return value;
  }
  // The single blank that ends the header.
  size_t DataStart() {
    // Only one blank is taken. Skipping more would eat pixels, since a first sample of 10 or 32
    // looks just like a newline or a space.
    if (at_ >= bytes_.size()) CutShort(what_, "PPM");
    if (!std::isspace(bytes_[at_])) throw PictureFileError(what_ + ": the PPM header is not valid");
    return at_ + 1;
  }

 private:
  void SkipBlanksAndComments() {
    while (at_ < bytes_.size()) {
      // The line end stays unread here; the next pass skips it as a blank, so several comment
      // lines in a row work.
      if (bytes_[at_] == '#') {
        while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r') ++at_;
      } else if (std::isspace(bytes_[at_])) {
        ++at_;
      } else {
        break;
      }
    }
  }
  std::span<const uint8_t> bytes_;
  // A reference, not a copy: the string has to outlive the header object.
  const std::string& what_;
  // Starts behind the two signature bytes, which `DecodePnm` has checked before it makes the
  // object.
  size_t at_ = 2;
};

Picture24 DecodePnm(std::span<const uint8_t> bytes, const std::string& what) {
  if (bytes.size() < 2 || bytes[0] != 'P') throw PictureFileError(what + ": not a PPM picture");
  if (bytes[1] != '5' && bytes[1] != '6') {
    throw PictureFileError(what + ": only binary PPM (P6) and PGM (P5) pictures are supported, not P" +
                           std::string(1, static_cast<char>(bytes[1])));
  }
  const bool grey = bytes[1] == '5';
  PnmHeader header(bytes, what);
  // The declarators are evaluated from left to right, so the three calls take the numbers in file
  // order.
  const int64_t width = header.Number(), height = header.Number(), maxval = header.Number();
  const size_t start = header.DataStart();
  CheckPictureSize(width, height, what);
  if (maxval < 1 || maxval > 65535)
    throw PictureFileError(what + ": the PPM maximum value " + std::to_string(maxval) + " is not from 1 to 65535");
  const size_t sampleBytes = maxval > 255 ? 2 : 1;
  const size_t samples = static_cast<size_t>(width) * static_cast<size_t>(height) * (grey ? 1 : 3);
  // `start` is at most `bytes.size()`, as `DataStart` found a byte before it, so the subtraction
  // can't wrap. A 2x2 P6 picture with maximum 255 needs 12 bytes; bytes beyond those are ignored.
  if (bytes.size() - start < samples * sampleBytes) CutShort(what, grey ? "PGM" : "PPM");

  // Samples scaled to 0..255, rounded; 8-bit samples with the maximum 255 are taken as they are.
  std::vector<uint8_t> scale;
  const uint8_t* p = bytes.data() + start;
  // Takes one sample and moves `p` on, so the calls must follow the file's order. Wide samples
  // have the high byte first. Values above the maximum are clamped, or the result could pass 255
  // and wrap. With maximum 1023, a sample of 512 gives (512 * 255 + 511) / 1023 = 128.
  auto next = [&]() -> uint8_t {
    uint32_t v = *p++;
    if (sampleBytes == 2) v = (v << 8) | *p++;
    if (v > maxval) v = static_cast<uint32_t>(maxval);
    return maxval == 255 ? static_cast<uint8_t>(v) : static_cast<uint8_t>((v * 255 + maxval / 2) / maxval);
  };
  Picture24 picture(static_cast<int32_t>(width), static_cast<int32_t>(height));
  for (int32_t y = 0; y < picture.Height(); ++y) {
    uint8_t* row = picture.Row(y);
    for (int32_t x = 0; x < picture.Width(); ++x) {
      if (grey) {
        row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = next();
      } else {
        row[3 * x + 2] = next();  // red, green, blue into blue, green, red
        row[3 * x + 1] = next();
        row[3 * x] = next();
      }
    }
  }
  return picture;
}

// The header ends in one newline and the pixels follow at once, rows without padding; `p`
// therefore runs on from row to row. A 2x1 picture has 11 header bytes and 6 pixel bytes.
std::vector<uint8_t> EncodePpm(const Picture24& picture) {
  const std::string header =
      "P6\n" + std::to_string(picture.Width()) + " " + std::to_string(picture.Height()) + "\n255\n";
  std::vector<uint8_t> out(header.begin(), header.end());
  out.resize(header.size() + picture.ByteSize());
  uint8_t* p = out.data() + header.size();
  for (int32_t y = 0; y < picture.Height(); ++y) {
    const uint8_t* row = picture.Row(y);
    for (int32_t x = 0; x < picture.Width(); ++x, p += 3) {
      p[0] = row[3 * x + 2];
      p[1] = row[3 * x + 1];
      p[2] = row[3 * x];
    }
  }
  return out;
}

// ---- BMP: uncompressed 1, 4, 8, 16, 24 and 32 bits a pixel, bit fields for 16 and 32.

uint32_t U16(const uint8_t* p) { return p[0] | (p[1] << 8); }
// Little-endian. Each byte is widened before the shift, since a byte of 128 or more shifted by 24
// would overflow a signed `int`.
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// One colour channel taken from a pixel value through its mask and scaled to 0..255.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  // The largest value the channel can hold after the shift, 31 for five bits. Zero marks a channel
  // with no mask, and `Of` then gives 0 instead of dividing by it.
  uint32_t max = 0;
  uint8_t Of(uint32_t value) const {
    if (max == 0) return 0;
    const uint32_t v = (value & mask) >> shift;
    // Rounds to nearest: 16 of 31 gives (16 * 255 + 15) / 31 = 132. The product needs 64 bits
    // because a mask may be up to 32 bits wide.
    return static_cast<uint8_t>((static_cast<uint64_t>(v) * 255 + max / 2) / max);
  }
};

Channel MakeChannel(uint32_t mask, const std::string& what) {
  Channel c;
  // An absent channel must return here: `countr_zero(0)` is 32, and a shift by 32 is undefined.
  if (mask == 0) return c;
  c.mask = mask;
  c.shift = std::countr_zero(mask);
  const uint32_t bits = mask >> c.shift;
  // A run of ones plus one shares no bit with itself: mask 0x03E0 shifts to 31, and 31 & 32 is 0.
  // Mask 5 stays 5, and 5 & 6 is 4, so it is refused. A full 32-bit mask wraps to 0 and passes.
  if ((bits & (bits + 1)) != 0) throw PictureFileError(what + ": a BMP colour mask is not one run of bits");
  c.max = bits;
  return c;
}

Picture24 DecodeBmp(std::span<const uint8_t> bytes, const std::string& what) {
  const size_t size = bytes.size();
  const uint8_t* b = bytes.data();
  if (size < 2 || b[0] != 'B' || b[1] != 'M') throw PictureFileError(what + ": not a BMP picture");
  // 18 bytes are the 14-byte file header and the 4-byte size of the header that follows, which
  // decides how the rest is read.
  if (size < 18) CutShort(what, "BMP");
  const uint32_t dataOffset = U32(b + 10), headerSize = U32(b + 14);
  int64_t width = 0, height = 0;
  uint32_t planes = 0, bpp = 0, compression = 0, colorsUsed = 0;
  size_t paletteEntry = 4;
  // The short header has 16-bit sizes, no compression or colour count, and table entries of three
  // bytes instead of four. The fields it lacks keep their zeros.
  if (headerSize == 12) {
    if (size < 26) CutShort(what, "BMP");
    width = U16(b + 18);
    height = static_cast<int16_t>(U16(b + 20));
    planes = U16(b + 22);
    bpp = U16(b + 24);
    paletteEntry = 3;
  } else if (headerSize >= 40 && headerSize <= 124) {
    if (size < 14 + size_t{headerSize}) CutShort(what, "BMP");
    width = static_cast<int32_t>(U32(b + 18));
    height = static_cast<int32_t>(U32(b + 22));
    planes = U16(b + 26);
    bpp = U16(b + 28);
    compression = U32(b + 30);
    colorsUsed = U32(b + 46);
  } else {
    throw PictureFileError(what + ": a BMP header of " + std::to_string(headerSize) + " bytes is not supported");
  }
  const bool topDown = height < 0;
  // A negative height marks rows stored from the top down. Negating in 64 bits is what lets even
  // -2147483648 change sign without overflow.
  if (topDown) height = -height;
  if (width < 0) throw PictureFileError(what + ": the BMP width is negative");
  CheckPictureSize(width, height, what);
  if (planes != 1) throw PictureFileError(what + ": the BMP has " + std::to_string(planes) + " planes, not 1");
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    throw PictureFileError(what + ": BMP pictures of " + std::to_string(bpp) + " bits a pixel are not supported");
  }
  // Method 3 counts as bit fields only at 16 or 32 bits a pixel; with any other depth it falls
  // into the refusal below.
  const bool bitFields = compression == 3 && (bpp == 16 || bpp == 32);
  if (compression != 0 && !bitFields) {
    throw PictureFileError(what + ": compressed BMP pictures (method " + std::to_string(compression) +
                           ") are not supported");
  }

  // Colour masks for 16 and 32 bits a pixel: after a 40-byte header, or inside a longer one.
  Channel red, green, blue;
  size_t tableStart = 14 + size_t{headerSize};
  if (bitFields) {
    // The masks end at byte 66, while a 40-byte header has only assured 54 bytes so far.
    if (size < 14 + 40 + 12) CutShort(what, "BMP");
    red = MakeChannel(U32(b + 54), what);
    green = MakeChannel(U32(b + 58), what);
    blue = MakeChannel(U32(b + 62), what);
    if (headerSize == 40) tableStart += 12;
  } else if (bpp == 16) {
    // Five bits a channel; the top bit of the pixel is ignored.
    red = MakeChannel(0x7C00, what), green = MakeChannel(0x03E0, what), blue = MakeChannel(0x001F, what);
  } else if (bpp == 32) {
    // The high byte of each pixel is ignored, so no transparency is read from it.
    red = MakeChannel(0xFF0000, what), green = MakeChannel(0xFF00, what), blue = MakeChannel(0xFF, what);
  }

  // The colour table of a picture of 1, 4 or 8 bits a pixel.
  std::vector<uint8_t> palette;  // blue, green, red
  if (bpp <= 8) {
    const uint32_t most = 1u << bpp;
    // A count of 0 stands for the full table: 16 colours at 4 bits a pixel.
    const uint32_t count = colorsUsed == 0 ? most : colorsUsed;
    if (count > most) throw PictureFileError(what + ": the BMP colour table has more colours than its pixels can name");
    // Comparing the start first keeps the subtraction from wrapping. With a 40-byte header, 256
    // colours of four bytes begin at 54 and need 1078 bytes in all.
    if (size < tableStart || (size - tableStart) / paletteEntry < count) CutShort(what, "BMP");
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = b + tableStart + i * paletteEntry;
      // A fourth byte, where the entry has one, is dropped. The order stays blue, green, red, so
      // pixels can be copied from the table as they are.
      palette.insert(palette.end(), {e[0], e[1], e[2]});
    }
  }

  // The rows: each padded to four bytes; the last one needs only its pixels.
  const uint64_t rowBytes = (static_cast<uint64_t>(width) * bpp + 7) / 8;
  // Five pixels of 24 bits are 15 bytes, padded to (120 + 31) / 32 * 4 = 16; three such rows need
  // 2 * 16 + 15 = 47 bytes.
  const uint64_t stride = (static_cast<uint64_t>(width) * bpp + 31) / 32 * 4;
  const uint64_t needed = stride * static_cast<uint64_t>(height - 1) + rowBytes;
  // Once this has passed, the loop reads file rows without further length checks. The offset is
  // compared first so that the subtraction can't wrap.
  if (dataOffset > size || size - dataOffset < needed) CutShort(what, "BMP");

  Picture24 picture(static_cast<int32_t>(width), static_cast<int32_t>(height));
  const size_t colours = palette.size() / 3;
  for (int32_t r = 0; r < picture.Height(); ++r) {
    const uint8_t* in = b + dataOffset + stride * static_cast<uint64_t>(r);
    // Unless the height was negative, the first row in the file is the bottom row of the picture.
    uint8_t* out = picture.Row(topDown ? r : picture.Height() - 1 - r);
    for (int32_t x = 0; x < picture.Width(); ++x) {
      uint8_t* px = out + 3 * x;
      if (bpp <= 8) {
        const uint32_t bit = static_cast<uint32_t>(x) * bpp;
        // The leftmost pixel sits in the highest bits. At 4 bits a pixel, x = 3 starts at bit 12:
        // byte 1, shift 8 - 4 - 4 = 0, the low half. At 8 bits the shift is 0 and the mask 255.
        const uint32_t index = (in[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        // The table may be shorter than the depth allows: with 16 colours at 8 bits a pixel, index
        // 16 would read past `palette`.
        if (index >= colours) throw PictureFileError(what + ": a BMP pixel names a colour beyond the colour table");
        std::copy_n(palette.data() + 3 * index, 3, px);
      } else if (bpp == 24) {
        std::copy_n(in + 3 * x, 3, px);
      } else {
        const uint32_t v = bpp == 16 ? U16(in + 2 * x) : U32(in + 4 * x);
        px[0] = blue.Of(v);
        px[1] = green.Of(v);
        px[2] = red.Of(v);
      }
    }
  }
  return picture;
}

void PutU16(std::vector<uint8_t>& out, uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

// 24 bits a pixel, rows bottom-up, each padded with zeros to four bytes.
std::vector<uint8_t> EncodeBmp(const Picture24& picture) {
  // The 32-bit products here rely on `EncodeImage` having checked the size. A width of 5 gives (15
  // + 3) / 4 * 4 = 16 bytes a row.
  const uint32_t stride = (static_cast<uint32_t>(picture.Width()) * 3 + 3) / 4 * 4;
  const uint32_t dataSize = stride * static_cast<uint32_t>(picture.Height());
  std::vector<uint8_t> out;
  out.reserve(54 + size_t{dataSize});
  out.insert(out.end(), {'B', 'M'});
  // From here on the order of the calls is the file layout: whole size, reserved zero, pixel
  // offset 54, then the 40-byte header. A field added or dropped would shift all that follow and
  // make the 54 wrong.
  PutU32(out, 54 + dataSize);
  PutU32(out, 0);
  PutU32(out, 54);
  PutU32(out, 40);
  PutU32(out, static_cast<uint32_t>(picture.Width()));
  // Written as a positive number, which declares the rows bottom-up; the loop below has to run
  // from the last row to match.
  PutU32(out, static_cast<uint32_t>(picture.Height()));
  PutU16(out, 1);
  PutU16(out, 24);
  PutU32(out, 0);
  PutU32(out, dataSize);
  PutU32(out, 2835);  // 72 dots per inch
  PutU32(out, 2835);
  PutU32(out, 0);
  PutU32(out, 0);
  for (int32_t y = picture.Height() - 1; y >= 0; --y) {
    out.insert(out.end(), picture.Row(y), picture.Row(y) + picture.Stride());
    out.resize(out.size() + (stride - picture.Stride()), 0);
  }
  return out;
}

// ---- PNG

Picture24 FromRgb(const uint8_t* rgb, int32_t width, int32_t height) {
  // Treats the picture as one block without row padding, so `rgb` must hold `ByteSize()` bytes.
  // `DecodePng` checks the decoded length before it calls this.
  Picture24 picture(width, height);
  uint8_t* out = picture.Data();
  for (size_t i = 0; i < picture.ByteSize(); i += 3) {
    out[i] = rgb[i + 2];
    out[i + 1] = rgb[i + 1];
    out[i + 2] = rgb[i];
  }
  return picture;
}

// The size in a PNG's header, checked before anything else is decoded: the signature, then the
// IHDR chunk of 13 bytes.
std::pair<int64_t, int64_t> PngSize(std::span<const uint8_t> bytes, const std::string& what) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 8 || !std::equal(kSignature, kSignature + 8, bytes.begin())) {
    throw PictureFileError(what + ": not a PNG picture");
  }
  // The signature, the chunk's length and type, and its 13 data bytes: 29 bytes. The chunk's
  // checksum isn't looked at here.
  if (bytes.size() < 8 + 8 + 13) CutShort(what, "PNG");
  const uint8_t* h = bytes.data() + 8;
  auto be32 = [](const uint8_t* p) { return (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; };
  if (be32(h) != 13 || !std::equal(h + 4, h + 8, "IHDR"))
    throw PictureFileError(what + ": the PNG does not begin with IHDR");
  // PNG numbers are big-endian and unsigned; widened to 64 bits, even 4294967295 reaches
  // `CheckPictureSize` as a positive number.
  return {be32(h + 8), be32(h + 12)};
}

using SpngContext = std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)>;

Picture24 DecodePng(std::span<const uint8_t> bytes, const std::string& what) {
  const auto [width, height] = PngSize(bytes, what);
  CheckPictureSize(width, height, what);
  // Owned by a `unique_ptr`, so the context is freed when a `check` throws as well.
  SpngContext ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx) throw PictureFileError(what + ": out of memory");
  spng_set_image_limits(ctx.get(), static_cast<uint32_t>(kMaxPictureSide), static_cast<uint32_t>(kMaxPictureSide));
  // At most 64 MiB for one chunk and for the chunks libspng keeps, so that text or profile chunks
  // can't claim memory without bound.
  spng_set_chunk_limits(ctx.get(), size_t{1} << 26, size_t{1} << 26);
  auto check = [&](int error) {
    if (error == SPNG_EOF || error == SPNG_IO_EOF) CutShort(what, "PNG");
    if (error != 0) throw PictureFileError(what + ": cannot decode the PNG picture (" + spng_strerror(error) + ")");
  };
  check(spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()));
  size_t length = 0;
  check(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &length));
  // Ties libspng's size to the one already checked: 640x480 must give 921600 bytes. `FromRgb` goes
  // by the width and height, and would read past a shorter buffer.
  if (length != static_cast<size_t>(width) * static_cast<size_t>(height) * 3) {
    throw PictureFileError(what + ": the PNG picture's size is not what its header says");
  }
  std::vector<uint8_t> rgb(length);
  // The RGB8 format brings palette, grey and 16-bit pictures alike to three bytes a pixel. With
  // flags of 0, transparency is dropped, not blended.
  check(spng_decode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_RGB8, 0));
  return FromRgb(rgb.data(), static_cast<int32_t>(width), static_cast<int32_t>(height));
}

// How a PNG is compressed: the settings of every picture written, or the cheaper ones of a
// thumbnail, a small cache file made once per process.
enum class PngEffort { kNormal, kThumbnail };

std::vector<uint8_t> EncodePng(const Picture24& picture, std::span<const PngText> texts, const std::string& what,
                               PngEffort effort = PngEffort::kNormal) {
  SpngContext ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!ctx) throw PictureFileError("cannot encode " + what + ": out of memory");
  auto check = [&](int error) {
    if (error != 0) throw PictureFileError("cannot encode " + what + " (" + spng_strerror(error) + ")");
  };
  // Runs only (deflate's run-length strategy) and one filter for every row: most of the size for
  // little of the time. The searches of the other strategies cost twice the time for a few
  // percent of the size.
  // A thumbnail is written straight into the bytes returned, which have room for all of it: no
  // second copy of the file.
  std::vector<uint8_t> written;
  if (effort == PngEffort::kThumbnail) {
    // Room for the pixels, one filter byte a row and 4096 bytes of chunks: 151744 for 256x192.
    // Longer texts only make the vector grow.
    written.reserve(picture.ByteSize() + static_cast<size_t>(picture.Height()) + 4096);
    // Captures nothing, so that it converts to the C function pointer libspng takes; the vector
    // arrives through `user`. Returning 0 reports success.
    auto append = [](spng_ctx*, void* user, void* data, size_t length) {
      auto* to = static_cast<std::vector<uint8_t>*>(user);
      const auto* from = static_cast<const uint8_t*>(data);
      to->insert(to->end(), from, from + length);
      return 0;
    };
    check(spng_set_png_stream(ctx.get(), append, &written));
  } else {
    check(spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1));
  }
  // Set for both efforts. The thumbnail block replaces the level and the filter, so it has to stay
  // below these lines.
  check(spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1));
  check(spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, Z_RLE));
  // This filter stores each byte's difference from the pixel to its left, so plain areas become
  // the runs of zeros that run-length coding shortens.
  check(spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB));
  if (effort == PngEffort::kThumbnail) {
    // Stored, not compressed: deflate's coding of the pixels costs eight times the rest of the
    // encoding, for a file a file manager reads once into its cache. With nothing to search
    // for, the smallest tables and a small window: less memory for a fresh process to touch.
    check(spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 0));
    // Filtering only helps compression, so stored data gains nothing from it.
    check(spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE));
    check(spng_set_option(ctx.get(), SPNG_IMG_WINDOW_BITS, 12));
    check(spng_set_option(ctx.get(), SPNG_IMG_MEM_LEVEL, 4));
  }
  // The zeroed fields include the interlace method: rows are then wanted once each, from top to
  // bottom, as the loop below supplies them.
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(picture.Width());
  ihdr.height = static_cast<uint32_t>(picture.Height());
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  check(spng_set_ihdr(ctx.get(), &ihdr));
  if (!texts.empty()) {
    // libspng copies the keywords and keeps pointers to the texts, which `texts` holds until the end.
    std::vector<spng_text> entries(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      const PngText& t = texts[i];
      // The field must keep room for its closing zero. `copy` adds none; the zero comes from the
      // entries being zeroed when the vector is made.
      if (t.keyword.empty() || t.keyword.size() >= sizeof(entries[i].keyword))
        throw PictureFileError("cannot encode " + what + ": a PNG text keyword has 1 to 79 characters, not '" +
                               t.keyword + "'");
      t.keyword.copy(entries[i].keyword, t.keyword.size());
      entries[i].type = SPNG_TEXT;
      entries[i].length = t.text.size();
      // The cast is there because the field is a plain `char*`; for encoding, libspng only reads
      // the text.
      entries[i].text = const_cast<char*>(t.text.c_str());
    }
    check(spng_set_text(ctx.get(), entries.data(), static_cast<uint32_t>(entries.size())));
  }
  // Row by row through one row of RGB: no copy of the whole picture.
  check(spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
  std::vector<uint8_t> row(static_cast<size_t>(picture.Width()) * 3);
  for (int32_t y = 0; y < picture.Height(); ++y) {
    const uint8_t* bgr = picture.Row(y);
    for (size_t i = 0; i < row.size(); i += 3) {
      row[i] = bgr[i + 2];
      row[i + 1] = bgr[i + 1];
      row[i + 2] = bgr[i];
    }
    const int error = spng_encode_row(ctx.get(), row.data(), row.size());
    // The last row answers `SPNG_EOI` on success, so that code is accepted only there. For a
    // height of 3 it passes at y = 2 and throws at y = 0 or 1.
    if (error != SPNG_EOI || y + 1 < picture.Height()) check(error);
  }
  // The finalize flag has the end of the file written with the last row, so the vector is complete
  // by now.
  if (effort == PngEffort::kThumbnail) return written;
  size_t length = 0;
  int error = 0;
  // libspng hands the buffer over to the caller, to be released with `free`. It is owned before
  // `error` is checked, so a throw can't leak it.
  std::unique_ptr<void, decltype(&std::free)> png(spng_get_png_buffer(ctx.get(), &length, &error), std::free);
  check(error);
  if (!png) check(SPNG_EINTERNAL);
  const auto* p = static_cast<const uint8_t*>(png.get());
  return std::vector<uint8_t>(p, p + length);
}

}  // namespace

// Passing this check is what permits the later casts to `int32_t` and the size products. The sides
// are tested before the pixel count, and `||` stops at the first hit, so `width * height` isn't
// computed for two sides of 4294967295, where it would overflow.
void CheckPictureSize(int64_t width, int64_t height, const std::string& what) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width <= 0 || height <= 0) throw PictureFileError(what + ": a picture of " + size + " pixels has no pixels");
  if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels) {
    throw PictureFileError(what + ": a picture of " + size + " pixels is too large (at most " +
                           std::to_string(kMaxPictureSide) + " pixels a side and " + std::to_string(kMaxPicturePixels) +
                           " pixels in all)");
  }
}

// Goes by the name alone and never opens the file. ".pcx" gives no value and is handled by
// `ReadImageFile`; ".pgm" gives none either, so a P5 picture is read under the name ".ppm".
std::optional<ImageFormat> FormatOf(const std::filesystem::path& file) {
  const std::string ext = Extension(file);
  if (ext == ".ppm") return ImageFormat::kPpm;
  if (ext == ".png") return ImageFormat::kPng;
  if (ext == ".bmp") return ImageFormat::kBmp;
  return std::nullopt;
}

// `format` is the caller's word, not a guess from the bytes. Each decoder tests its own signature,
// so a PNG named ".bmp" fails as "not a BMP picture".
Picture24 DecodeImage(std::span<const uint8_t> bytes, ImageFormat format, const std::string& what) {
  switch (format) {
    case ImageFormat::kPpm: return DecodePnm(bytes, what);
    case ImageFormat::kBmp: return DecodeBmp(bytes, what);
    case ImageFormat::kPng: return DecodePng(bytes, what);
  }
  throw PictureFileError(what + ": unknown picture format");
}

std::vector<uint8_t> EncodeImage(const Picture24& picture, ImageFormat format, const std::string& what) {
  // Refuses an empty picture as well as one too large, before an encoder works out its buffer
  // sizes.
  CheckPictureSize(picture.Width(), picture.Height(), what);
  switch (format) {
    case ImageFormat::kPpm: return EncodePpm(picture);
    case ImageFormat::kBmp: return EncodeBmp(picture);
    case ImageFormat::kPng: return EncodePng(picture, {}, what);
  }
  throw PictureFileError(what + ": unknown picture format");
}

std::vector<uint8_t> EncodePngWithText(const Picture24& picture, std::span<const PngText> texts,
                                       const std::string& what) {
  CheckPictureSize(picture.Width(), picture.Height(), what);
  return EncodePng(picture, texts, what);
}

std::vector<uint8_t> EncodeThumbnailPng(const Picture24& picture, std::span<const PngText> texts,
                                        const std::string& what) {
  CheckPictureSize(picture.Width(), picture.Height(), what);
  return EncodePng(picture, texts, what, PngEffort::kThumbnail);
}

Picture24 ReadImageFile(const std::filesystem::path& file, bool allowPcx, PcxPalette& palette) {
  const std::string ext = Extension(file);
  const auto format = FormatOf(file);
  // An unusable name is refused before the file is touched. Past this point, no format can only
  // mean an allowed ".pcx".
  if (!format && !(ext == ".pcx" && allowPcx)) {
    throw PictureFileError(Name(file) + ": unknown picture format (use .ppm, .png or .bmp" +
                           std::string(allowPcx ? " or .pcx)" : ")"));
  }
  if (!format) return ReadPcxFile(file, palette);
  return DecodeImage(Slurp(file), *format, Name(file));
}

// Doesn't look at the extension: callers that come here directly may pass any name, and the reader
// judges the bytes.
Picture24 ReadPcxFile(const std::filesystem::path& file, PcxPalette& palette) {
  const std::vector<uint8_t> bytes = Slurp(file);
  TPCX reader(palette);
  // The reader refuses a larger picture before it makes room for it.
  reader.SetLimits(static_cast<int32_t>(kMaxPictureSide), static_cast<int32_t>(kMaxPictureSide), kMaxPicturePixels);
  Bitmap bitmap;
  if (const PcxResult read = reader.LoadBitmap(bytes, bitmap); !read) {
    throw PictureFileError(Name(file) + ": no bitmap (" + read.Text() + ")");
  }
  return ToPicture24(bitmap);
}

}  // namespace vantorel
