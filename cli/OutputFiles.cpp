#include "cli/OutputFiles.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "cli/Cli.h"
#include "platform/FileOperation.h"
#include "platform/Utf8Path.h"

namespace vantorel::cli {

ImageFormat OutputFormat(const std::filesystem::path& file, const std::string* format) {
  if (format != nullptr) {
    if (*format == "ppm") return ImageFormat::kPpm;
    if (*format == "png") return ImageFormat::kPng;
    if (*format == "bmp") return ImageFormat::kBmp;
    throw UsageError("--format must be ppm, png or bmp, not '" + *format + "'");
  }
  if (IsStandardOutput(file)) return ImageFormat::kPng;
  const auto known = FormatOf(file);
  if (!known) throw Failure(PathToUtf8(file) + ": unknown picture format (use .ppm, .png or .bmp, or --format)");
  return *known;
}

void WriteImageFile(const std::filesystem::path& file, const Picture24& picture, ImageFormat format) {
  WriteOutput(file, EncodeImage(picture, format, OutputName(file)));
}

bool IsStandardOutput(const std::filesystem::path& file) { return file == std::filesystem::path("-"); }

std::string OutputName(const std::filesystem::path& file) {
  return IsStandardOutput(file) ? "standard output" : PathToUtf8(file);
}

std::ostream& MessagesFor(const std::filesystem::path& file) { return IsStandardOutput(file) ? std::cerr : std::cout; }

namespace {

// "cannot write to standard output (No space left on device)", for the error number `error`
// (errno; 0: no reason known).
Failure StandardOutputFailure(int error) {
  return Failure("cannot write to standard output" +
                 (error != 0 ? " (" + std::generic_category().message(error) + ")" : std::string()));
}

}  // namespace

bool StandardOutputIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdout)) != 0;
#else
  return isatty(STDOUT_FILENO) != 0;
#endif
}

void FlushStandardOutput() {
  errno = 0;
  std::cout.flush();
  // std::cout writes through stdout; a write that failed earlier leaves its mark on either.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout) {
    throw StandardOutputFailure(errno);
  }
}

void WriteOutput(const std::filesystem::path& file, std::span<const uint8_t> bytes) {
  if (IsStandardOutput(file)) {
    // Whatever the program printed before goes first. (On Windows the output is in binary mode
    // from the start: no line feed becomes two bytes.)
    FlushStandardOutput();
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
      throw StandardOutputFailure(errno);
    }
    FlushStandardOutput();
    return;
  }
  if (Result<> written = WriteOutputFile(file, bytes.data(), bytes.size()); !written)
    throw Failure("cannot write " + PathToUtf8(file) + " (" + written.reason() + ")");
}

void WriteCacheOutput(const std::filesystem::path& file, std::span<const uint8_t> bytes) {
  if (IsStandardOutput(file)) return WriteOutput(file, bytes);
  if (Result<> written = WriteCacheFile(file, bytes.data(), bytes.size()); !written)
    throw Failure("cannot write " + PathToUtf8(file) + " (" + written.reason() + ")");
}

}  // namespace vantorel::cli
