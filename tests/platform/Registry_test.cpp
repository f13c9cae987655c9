// The registry layer: the same behaviour from the store file and, on Windows, the registry.
#include "platform/Registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "TestFiles.h"

namespace vantorel {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteFile;
using ::testing::HasSubstr;

TEST(ClassesRegistry, KeysValuesAndTrees) {
  TempDir dir;
  std::vector<std::unique_ptr<ClassesRegistry>> registries;
  registries.push_back(std::make_unique<RegistryFileStore>(dir / "classes.reg"));
#ifdef _WIN32
  // The real registry, below a scratch key of the current user's that goes at the end.
  const std::string scratch = "VantorelTest-" + std::to_string(std::random_device{}() % 1000000000);
  registries.push_back(OpenCurrentUserKey("Software\\" + scratch));
  struct Cleanup {
    std::string key;
    ~Cleanup() { (void)OpenCurrentUserKey("Software")->DeleteTree(key); }  // best effort: a scratch key
  } cleanup{scratch};
#endif
  const std::string command = "\"C:\\Program Files\\Vantorel\\vantorel.exe\" \"%1\"";
  for (const auto& r : registries) {
    SCOPED_TRACE(r->Location());
    ASSERT_TRUE(r->SetDefaultValue("VTL File\\Shell\\Open\\Command", "first").ok());
    ASSERT_TRUE(r->SetDefaultValue("VTL File\\Shell\\Open\\Command", command).ok());
    EXPECT_EQ(r->ReadDefaultValue("VTL File\\Shell\\Open\\Command"), command);
    // Names ignore case; keys created on the way have no value.
    EXPECT_EQ(r->ReadDefaultValue("vtl file\\SHELL\\open\\command"), command);
    EXPECT_EQ(r->ReadDefaultValue("VTL File\\Shell"), std::nullopt);
    EXPECT_EQ(r->ReadDefaultValue("VTL File\\Missing"), std::nullopt);
    ASSERT_TRUE(r->SetDefaultValue("vtl file", "Caf\xC3\xA9 \\ \"x\"").ok());
    EXPECT_EQ(r->ReadDefaultValue("VTL File"), "Caf\xC3\xA9 \\ \"x\"");
    ASSERT_TRUE(r->SetDefaultValue("VTL Files", "").ok());
    EXPECT_EQ(r->ReadDefaultValue("VTL Files"), "");

    EXPECT_TRUE(r->DeleteTree("VTL FILE").ok());
    EXPECT_EQ(r->ReadDefaultValue("VTL File\\Shell\\Open\\Command"), std::nullopt);
    EXPECT_EQ(r->ReadDefaultValue("VTL File"), std::nullopt);
    EXPECT_EQ(r->ReadDefaultValue("VTL Files"), "") << "a key with the same beginning is another key";
    EXPECT_TRUE(r->DeleteTree("VTL File").ok()) << "a missing key counts as deleted";

    // The root itself, or a path with an empty part, is never written or deleted.
    for (const char* bad : {"", "\\VTL File", "VTL File\\", "VTL File\\\\Shell"}) {
      SCOPED_TRACE(std::string("key '") + bad + "'");
      const Result<> set = r->SetDefaultValue(bad, "x");
      EXPECT_FALSE(set.ok());
      EXPECT_THAT(set.reason(), HasSubstr("not a key name"));
      EXPECT_FALSE(r->DeleteTree(bad).ok());
    }
    EXPECT_EQ(r->ReadDefaultValue("VTL Files"), "");
    EXPECT_TRUE(r->DeleteTree("VTL Files").ok());
  }
}

TEST(RegistryFileStore, KeepsWhatItDoesNotKnowAndRefusesWhatItCannotHold) {
  TempDir dir;
  const auto file = dir / "classes.reg";
  WriteFile(file, std::string("; kept by hand\r\n[.PCX]\r\n\"Content Type\"=\"image/x-pcx\"\r\n@=\"PCX File\"\r\n"));
  RegistryFileStore store(file);
  EXPECT_EQ(store.ReadDefaultValue(".pcx"), "PCX File");
  ASSERT_TRUE(store.SetDefaultValue(".PCX", "PCX Picture").ok());
  EXPECT_EQ(ReadText(file), "; kept by hand\n\n[.PCX]\n\"Content Type\"=\"image/x-pcx\"\n@=\"PCX Picture\"\n");

  // A line break cannot be stored: the call fails and the file stays.
  const std::string before = ReadText(file);
  EXPECT_FALSE(store.SetDefaultValue(".VTL", "two\nlines").ok());
  EXPECT_EQ(ReadText(file), before);

  // A store that cannot be read is neither read nor changed.
  RegistryFileStore folder(dir.path());
  EXPECT_EQ(folder.ReadDefaultValue(".PCX"), std::nullopt);
  EXPECT_FALSE(folder.SetDefaultValue(".VTL", "x").ok());
  EXPECT_FALSE(folder.DeleteTree(".VTL").ok());
  // Without a home there is no store.
  RegistryFileStore none{std::filesystem::path()};
  EXPECT_THAT(none.SetDefaultValue(".VTL", "x").reason(), HasSubstr("HOME is not set"));
}

}  // namespace
}  // namespace vantorel
