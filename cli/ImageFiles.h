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
#include <iosfwd>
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
// The format a picture is written in: `format`'s ("ppm", "png" or "bmp", from --format) when
// given, else that of the file name's extension, PNG for standard output ("-"). Checked before any
// work is done: raises cli::UsageError for another --format and cli::Failure for a file name of no
// known format.
ImageFormat OutputFormat(const std::filesystem::path& file, const std::string* format);
// Encodes the picture and writes it as WriteOutput does.
void WriteImageFile(const std::filesystem::path& file, const Picture24& picture, ImageFormat format);

// Whether a command's output file is standard output: the name "-" (a file of that name is "./-").
bool IsStandardOutput(const std::filesystem::path& file);
// How messages name the output: "standard output" for "-", else the file's name.
std::string OutputName(const std::filesystem::path& file);
// Where a command reports what it wrote: standard error when its output goes to standard output.
std::ostream& MessagesFor(const std::filesystem::path& file);
// Writes a command's output: the bytes to standard output for "-", else into the file as
// WriteOutputFile does (a regular file replaced only when the new one is complete, a device or pipe
// written into, a folder refused). Raises cli::Failure "cannot write NAME: reason".
void WriteOutput(const std::filesystem::path& file, std::span<const uint8_t> bytes);

}  // namespace vantorel::cli
