// The PCX reader on arbitrary bytes: a bitmap of the header's size, or a status and none.
#include <cstdint>

#include "picture/Bitmap.h"
#include "picture/PCX.h"

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PcxPalette palette;
  TPCX reader(palette);
  Bitmap bitmap;
  const PcxResult read = reader.LoadBitmap({data, size}, bitmap);
  if (read) {
    if (!read.reason.empty()) __builtin_trap();
    Picture24 picture;
    if (!ToPicture24(bitmap, picture)) __builtin_trap();
    if (picture.Width() != reader.Width() || picture.Height() != reader.Height()) __builtin_trap();
  } else if (read.reason.empty()) {
    __builtin_trap();
  }
  return 0;
}
