// Where a command's output goes: a file, or standard output for "-", and the picture format it
// is written in.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>

#include "picture/Bitmap.h"
#include "picture/files/PictureFiles.h"

namespace vantorel::cli {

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
// written into, a folder refused). Raises cli::Failure "cannot write NAME (reason)".
void WriteOutput(const std::filesystem::path& file, std::span<const uint8_t> bytes);
// WriteOutput for a cache file (a thumbnail): a file is replaced only by a whole one all the same,
// but not waited for until it is on the disk (WriteCacheFile).
void WriteCacheOutput(const std::filesystem::path& file, std::span<const uint8_t> bytes);
// Sends what the program printed so far on to standard output. When any of it could not be
// written (a full disk, a closed pipe), raises cli::Failure "cannot write to standard output
// (reason)".
void FlushStandardOutput();

// Whether standard output is a terminal (a console on Windows).
bool StandardOutputIsTerminal();

}  // namespace vantorel::cli
