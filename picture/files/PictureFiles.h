// Reading and writing 24-bit pictures as PPM (binary P6; P5 grey is read too), PNG and BMP
// files; PCX is read through the program's own reader. The format follows the file name's
// extension.
//
// Every picture file is untrusted input. A file cut short, of a kind not supported, or of a
// size of 0 or one whose memory would be absurd for a picture tool is refused with the reason;
// no picture is ever made up from a part of a file. PNG goes through libspng (a reader made for
// untrusted input) on every system; PPM and BMP through checks of our own in front of a small
// reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "picture/Bitmap.h"
#include "picture/PCX.h"
#include "platform/Result.h"

namespace vantorel {

// A picture file that cannot be read, decoded or encoded; the message names the file and why.
class PictureFileError : public Error {
 public:
  using Error::Error;
};

enum class ImageFormat { kPpm, kPng, kBmp };

// The largest picture read or written: sides up to 32768 pixels and 64 Mi pixels in all (192 MiB
// at three bytes a pixel).
inline constexpr int64_t kMaxPictureSide = 32768;
inline constexpr int64_t kMaxPicturePixels = int64_t{1} << 26;

// Raises PictureFileError, naming `what`, for a size of 0 (or less) and for a size over the limits.
void CheckPictureSize(int64_t width, int64_t height, const std::string& what);

// The format of a file name's extension (.ppm, .png, .bmp in any case); none for others.
std::optional<ImageFormat> FormatOf(const std::filesystem::path& file);

// Decodes a whole file's bytes; raises PictureFileError naming `what` when they are not a
// complete picture of that format.
Picture24 DecodeImage(std::span<const uint8_t> bytes, ImageFormat format, const std::string& what);
// Encodes a picture; raises PictureFileError for an empty or too large picture.
std::vector<uint8_t> EncodeImage(const Picture24& picture, ImageFormat format, const std::string& what);

// A text entry of a PNG file (a tEXt chunk): a keyword of 1 to 79 Latin-1 characters and its text.
struct PngText {
  std::string keyword;
  std::string text;
};
// EncodeImage's PNG with the text entries, in their order; raises PictureFileError as EncodeImage
// does, and for a keyword or text a tEXt chunk cannot hold.
std::vector<uint8_t> EncodePngWithText(const Picture24& picture, std::span<const PngText> texts,
                                       const std::string& what);
// EncodePngWithText's pixels and texts in a PNG made with less work and memory, for thumbnails:
// the same picture when decoded, other compressed bytes.
std::vector<uint8_t> EncodeThumbnailPng(const Picture24& picture, std::span<const PngText> texts,
                                        const std::string& what);

// Raises PictureFileError with the reason when the file cannot be read or decoded. A PCX
// picture (allowed by `allowPcx`) takes its colours by way of `palette`.
Picture24 ReadImageFile(const std::filesystem::path& file, bool allowPcx, PcxPalette& palette);
// A PCX picture through the program's own reader, whatever the file's extension, its colours by
// way of `palette`; raises PictureFileError with the reader's status when it gives no bitmap (a
// declared size over the limits above among them: status 2, out of memory).
Picture24 ReadPcxFile(const std::filesystem::path& file, PcxPalette& palette);

}  // namespace vantorel
