// Reading and writing 24-bit pictures as PPM (binary P6; P5 grey is read too), PNG and BMP
// files; PCX is read through the program's own reader. The format follows the file name's
// extension.
//
// Every picture file is untrusted input. A file cut short, of a kind not supported, or of a
// size of 0 or one whose memory would be absurd for a picture tool is refused with the reason;
// no picture is ever made up from a part of a file. PNG goes through libspng where it is
// available (a reader made for untrusted input); PPM and BMP through checks of our own in front
// of a small reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "picture/Bitmap.h"

namespace vantorel::cli {

enum class ImageFormat { kPpm, kPng, kBmp };

// The largest picture read or written: sides up to 32768 pixels and 64 Mi pixels in all (192 MiB
// at three bytes a pixel).
inline constexpr int64_t kMaxPictureSide = 32768;
inline constexpr int64_t kMaxPicturePixels = int64_t{1} << 26;

// Raises cli::Failure, naming `what`, for a size of 0 (or less) and for a size over the limits.
void CheckPictureSize(int64_t width, int64_t height, const std::string& what);

// The format of a file name's extension (.ppm, .png, .bmp in any case); none for others.
std::optional<ImageFormat> FormatOf(const std::filesystem::path& file);

// Decodes a whole file's bytes; raises cli::Failure naming `what` when they are not a complete
// picture of that format.
Picture24 DecodeImage(std::span<const uint8_t> bytes, ImageFormat format, const std::string& what);
// Encodes a picture; raises cli::Failure for an empty or too large picture.
std::vector<uint8_t> EncodeImage(const Picture24& picture, ImageFormat format, const std::string& what);

// Raises cli::Failure with the reason when the file cannot be read or decoded.
Picture24 ReadImageFile(const std::filesystem::path& file, bool allowPcx);
// A PCX picture through the program's own reader, whatever the file's extension; raises
// cli::Failure with the reader's status when it gives no bitmap, and for a declared size over
// the limits.
Picture24 ReadPcxFile(const std::filesystem::path& file);
// Raises cli::Failure when the extension is not .ppm, .png or .bmp or the file cannot be
// written; an existing file is replaced only when the new one is complete.
void WriteImageFile(const std::filesystem::path& file, const Picture24& picture);
// Checks the extension of an output file before any work is done.
void CheckOutputFormat(const std::filesystem::path& file);

}  // namespace vantorel::cli
