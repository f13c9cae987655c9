// Reading and writing 24-bit pictures as PPM (binary P6), PNG and BMP files; PCX is read
// through the program's own reader. The format follows the file name's extension.
#pragma once

#include <filesystem>

#include "picture/Bitmap.h"

namespace vantorel::cli {

// Raises cli::Failure with the reason when the file cannot be read or decoded.
Picture24 ReadImageFile(const std::filesystem::path& file, bool allowPcx);
// Raises cli::Failure when the extension is not .ppm, .png or .bmp or the file cannot be
// written; an existing file is replaced only when the new one is complete.
void WriteImageFile(const std::filesystem::path& file, const Picture24& picture);
// Checks the extension of an output file before any work is done.
void CheckOutputFormat(const std::filesystem::path& file);

}  // namespace vantorel::cli
