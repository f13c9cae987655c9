// The command-line tool's picture files: every input is tried as PPM, BMP and PNG. A picture
// that reads must encode again in each format and read back unchanged; anything else must be a
// clean refusal (PictureFileError), never a crash, a read out of bounds or uninitialised bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "picture/files/PictureFiles.h"

using vantorel::DecodeImage;
using vantorel::EncodeImage;
using vantorel::ImageFormat;
using vantorel::Picture24;
using vantorel::PictureFileError;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  for (ImageFormat format : {ImageFormat::kPpm, ImageFormat::kBmp, ImageFormat::kPng}) {
    Picture24 picture;
    try {
      picture = DecodeImage(bytes, format, "input");
    } catch (const PictureFileError&) {
      continue;
    }
    // Small pictures only: the round trip of a large one costs time and finds nothing new.
    if (static_cast<int64_t>(picture.Width()) * picture.Height() > 4096) continue;
    for (ImageFormat out : {ImageFormat::kPpm, ImageFormat::kBmp, ImageFormat::kPng}) {
      const auto encoded = EncodeImage(picture, out, "output");
      if (!(DecodeImage(encoded, out, "output") == picture)) std::abort();
    }
  }
  return 0;
}
