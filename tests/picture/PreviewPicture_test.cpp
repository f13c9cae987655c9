#include "picture/PreviewPicture.h"

#include <gtest/gtest.h>

#include <string>

namespace vantorel {
namespace {

TEST(PreviewDrawing, OutlinesAreCutAtTheEdgeAndThePictureStretchesPlainly) {
  Picture24 source(300, 1);
  for (int x = 0; x < 300; ++x) source.Row(0)[x * 3] = static_cast<uint8_t>(x % 251);
  Picture24 out;
  StretchPlain(source, 320, 2, out);
  // Column x of 320 takes source column x * 300 / 320.
  for (int x : {0, 15, 16, 17, 160, 319}) EXPECT_EQ(out.Row(1)[x * 3], (x * 300 / 320) % 251) << x;

  Picture24 p(8, 6);
  DrawOutline(p, 6, -1, 4, 3, kMarkerColour);  // reaches past the right and top edges
  DrawOutline(p, 1, 4, 1, 1, kMarkerColour);   // a single pixel
  std::string rows;
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) rows += p.Row(y)[x * 3 + 2] == 255 && p.Row(y)[x * 3] == 0 ? '#' : '.';
    rows += '\n';
  }
  EXPECT_EQ(rows,
            "......#.\n"
            "......##\n"
            "........\n"
            "........\n"
            ".#......\n"
            "........\n");
}

}  // namespace
}  // namespace vantorel
