/*
 * Turns picture files into 24-bit pictures in memory and back, holding the whole file in memory
 * both ways. The lower-cased extension decides the route: TPCX reads PCX, stb reads the other
 * formats and encodes PNG and BMP, and PPM is written by hand. stb works in red, green, blue order
 * and Picture24 in blue, green, red, so SwapRedBlue stands between them in both directions. The
 * two implementation macros compile stb's function bodies here, and no other source file of the
 * program may define them too.
 */
#include "cli/ImageFiles.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "picture/PCX.h"
#include "platform/FileOperation.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_PNM
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace vantorel::cli {

namespace {

std::string Extension(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  // The lambda takes an unsigned char because tolower is undefined for negative values, which a
  // plain char can hold in a name with non-ASCII characters.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

std::vector<uint8_t> Slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Failure("cannot open " + file.string());
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Red, green, blue <-> the picture's blue, green, red.
void SwapRedBlue(uint8_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) std::swap(pixels[3 * i], pixels[3 * i + 2]);
}

// The stb writers' callback, with the target vector passed as context. A writer may call it
// several times for one picture, so it appends and never replaces.
void AppendToVector(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

Picture24 ReadImageFile(const std::filesystem::path& file, bool allowPcx) {
  const std::string ext = Extension(file);
  const std::vector<uint8_t> bytes = Slurp(file);
  // With allowPcx false, a .pcx file falls through to the unknown format error below, whose text
  // then leaves .pcx out.
  if (ext == ".pcx" && allowPcx) {
    TPCX reader;
    Bitmap bitmap;
    if (!reader.LoadBitmap(bytes, bitmap)) {
      throw Failure(file.string() + ": no bitmap (" + reader.Outcome().Text() + ")");
    }
    return ToPicture24(bitmap);
  }
  if (ext != ".ppm" && ext != ".png" && ext != ".bmp") {
    throw Failure(file.string() + ": unknown picture format (use .ppm, .png or .bmp" +
                  std::string(allowPcx ? " or .pcx)" : ")"));
  }
  int w = 0, h = 0, channels = 0;
  // The final 3 asks for three channels whatever the file holds, so grey or alpha pictures also
  // arrive as three bytes a pixel; channels receives the file's own count.
  stbi_uc* rgb = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 3);
  if (rgb == nullptr) throw Failure(file.string() + ": cannot decode picture (" + stbi_failure_reason() + ")");
  // The pixels are copied into the picture's own memory, so stb's buffer can be freed before the
  // channels are swapped.
  Picture24 picture(w, h);
  std::copy(rgb, rgb + picture.ByteSize(), picture.Data());
  stbi_image_free(rgb);
  SwapRedBlue(picture.Data(), static_cast<size_t>(w) * static_cast<size_t>(h));
  return picture;
}

void CheckOutputFormat(const std::filesystem::path& file) {
  const std::string ext = Extension(file);
  if (ext != ".ppm" && ext != ".png" && ext != ".bmp") {
    throw Failure(file.string() + ": unknown picture format (use .ppm, .png or .bmp)");
  }
}

void WriteImageFile(const std::filesystem::path& file, const Picture24& picture) {
  CheckOutputFormat(file);
  const std::string ext = Extension(file);
  // The caller's picture is const, so the channels are swapped in a copy.
  std::vector<uint8_t> rgb(picture.Data(), picture.Data() + picture.ByteSize());
  SwapRedBlue(rgb.data(), rgb.size() / 3);
  std::vector<uint8_t> encoded;
  const int w = picture.Width(), h = picture.Height();
  if (ext == ".ppm") {
    // A 320x240 picture gets the 15 bytes "P6\n320 240\n255\n", followed directly by 230400 bytes
    // of pixels.
    const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    encoded.assign(header.begin(), header.end());
    encoded.insert(encoded.end(), rgb.begin(), rgb.end());
  } else {
    // The PNG writer also wants the length of a row in bytes, w * 3 for rows without padding; the
    // BMP writer assumes such rows.
    const int ok = ext == ".png" ? stbi_write_png_to_func(AppendToVector, &encoded, w, h, 3, rgb.data(), w * 3)
                                 : stbi_write_bmp_to_func(AppendToVector, &encoded, w, h, 3, rgb.data());
    if (ok == 0) throw Failure("cannot encode " + file.string());
  }
  if (!WriteFileReplacing(file, encoded.data(), encoded.size())) throw Failure("cannot write " + file.string());
}

}  // namespace vantorel::cli
