// The values the main window gives its TShellExt.
#include "commands/AssociationCommands.h"

#include <gtest/gtest.h>

#include "platform/ProgramPath.h"
#include "platform/Registry.h"
#include "platform/Utf8Path.h"

namespace vantorel {
namespace {

// Applies the main window's values to a TShellExt and reads them back through its getters; nothing
// is registered, so an empty store path and a null second argument are enough.
TEST(ShellExt, MainWindowValues) {
  TShellExt shellExt(std::make_unique<RegistryFileStore>(""), nullptr);
  ApplyMainWindowValues(shellExt);
  EXPECT_EQ(shellExt.IconIndex(), 0);
  EXPECT_EQ(shellExt.ExtDescription(), "VTL File");
  EXPECT_EQ(shellExt.FileDescription(), "GP2 Gaugewright File");
  EXPECT_EQ(shellExt.Extension(), ".VTL");
  // The program's own path is compared in its UTF-8 form.
  EXPECT_EQ(shellExt.OpenWith(), PathToUtf8(ProgramExecutable()));
  EXPECT_TRUE(shellExt.OpenWithMe());
  EXPECT_EQ(shellExt.ParamString(), "%1");
}

}  // namespace
}  // namespace vantorel
