#include "cockpit/Cp1252.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

TEST(CockpitText, Cp1252ToUtf8) {
  EXPECT_EQ(Cp1252ToUtf8("CPIT.PCX"), "CPIT.PCX");
  EXPECT_EQ(Cp1252ToUtf8("\xE9t\xE9"), "\xC3\xA9t\xC3\xA9");  // é
  EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");            // euro sign
  EXPECT_EQ(Cp1252ToUtf8("\x9F"), "\xC5\xB8");                // Ÿ
  EXPECT_EQ(Cp1252ToUtf8("\x81"), "\xC2\x81");                // undefined: kept as U+0081
}

}  // namespace
}  // namespace vantorel
