// The file-type association: the properties of TShellExt, Register and Unregister over the
// registry layer, the registry store file, the desktop's own association and the two CLI
// commands. Everything is written into a private sandbox, never into the user's own folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "Recorders.h"
#include "TestFiles.h"
#include "platform/DesktopAssociation.h"
#include "platform/ProgramPath.h"
#include "platform/Registry.h"
#include "platform/Utf8Path.h"
#include "commands/AssociationCommands.h"
#include "shell/ShellExt.h"

namespace vantorel {
namespace {

using test::ReadFile;
using test::RecordingDialogs;
using test::TempDir;
using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Gives a file's bytes as a string, so contents can be compared with literals and read easily when
// a check fails.
std::string Text(const std::filesystem::path& file) {
  const auto bytes = ReadFile(file);
  return std::string(bytes.begin(), bytes.end());
}

// A path that breaks apart at its blank if the open command leaves out the quotes.
constexpr const char* kProgramWithBlanks = "/opt/My Programs/vantorel";

// The main window's values, with the program at a path with blanks in place of the running one.
void ApplyMainWindowValuesFor(TShellExt& shellExt, const std::string& program) {
  // ApplyMainWindowValues turns OpenWithMe on, and SetOpenWith does nothing while it is on. The
  // flag therefore goes off first, or the path would stay that of the running test program.
  ApplyMainWindowValues(shellExt);
  shellExt.SetOpenWithMe(false);
  shellExt.SetOpenWith(program);
}

// ---- the properties

TEST(ShellExt, ConstructionValues) {
  // An empty store path and no desktop association are enough for the property tests, which set
  // and read values but never register.
  TShellExt shellExt(std::make_unique<RegistryFileStore>(""), nullptr);
  EXPECT_EQ(shellExt.IconIndex(), 0);
  EXPECT_EQ(shellExt.ExtDescription(), "");
  EXPECT_EQ(shellExt.FileDescription(), "");
  EXPECT_EQ(shellExt.Extension(), "");
  // Set directly, without the replacement by the program's own path.
  EXPECT_EQ(shellExt.OpenWith(), "[Self]");
  // The flag is already true although the path is still "[Self]"; it takes a call of
  // SetOpenWithMe(true) to put the real path in.
  EXPECT_TRUE(shellExt.OpenWithMe());
  EXPECT_EQ(shellExt.ParamString(), "");
}

TEST(ShellExt, SetterRules) {
  const std::string self = PathToUtf8(ProgramExecutable());
  // Stops here because an empty path would give the cases below nothing useful to compare with.
  ASSERT_FALSE(self.empty());
  struct Case {
    const char* what;
    // Runs on a fresh object; the two fields after it are the state it must leave.
    std::function<void(TShellExt&)> steps;
    std::string openWith;
    bool openWithMe;
  };
  const Case cases[] = {
      {"OpenWith is ignored while OpenWithMe is true", [](TShellExt& s) { s.SetOpenWith("/x/prog"); }, "[Self]", true},
      {"OpenWithMe false keeps OpenWith", [](TShellExt& s) { s.SetOpenWithMe(false); }, "[Self]", false},
      {"OpenWith is taken once OpenWithMe is false",
       [](TShellExt& s) {
         s.SetOpenWithMe(false);
         s.SetOpenWith("/x/prog");
       },
       "/x/prog", false},
      {"OpenWithMe true replaces OpenWith, also when it was already true", [](TShellExt& s) { s.SetOpenWithMe(true); },
       self, true},
      {"OpenWithMe true replaces a path set before",
       [](TShellExt& s) {
         s.SetOpenWithMe(false);
         s.SetOpenWith("/x/prog");
         s.SetOpenWithMe(true);
       },
       self, true},
      {"OpenWithMe false after true keeps the program's path",
       [](TShellExt& s) {
         s.SetOpenWithMe(true);
         s.SetOpenWithMe(false);
       },
       self, false},
      {"the main window's values", [](TShellExt& s) { ApplyMainWindowValues(s); }, self, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TShellExt shellExt(std::make_unique<RegistryFileStore>(""), nullptr);
    c.steps(shellExt);
    EXPECT_EQ(shellExt.OpenWith(), c.openWith);
    EXPECT_EQ(shellExt.OpenWithMe(), c.openWithMe);
  }
}

TEST(ShellExt, MainWindowValues) {
  TShellExt shellExt(std::make_unique<RegistryFileStore>(""), nullptr);
  ApplyMainWindowValues(shellExt);
  EXPECT_EQ(shellExt.IconIndex(), 0);
  EXPECT_EQ(shellExt.ExtDescription(), "VTL File");
  EXPECT_EQ(shellExt.FileDescription(), "GP2 Gaugewright File");
  EXPECT_EQ(shellExt.Extension(), ".VTL");
  // Construction alone leaves "[Self]", so this holds only if ApplyMainWindowValues goes through
  // SetOpenWithMe(true), even though the flag was true before.
  EXPECT_EQ(shellExt.OpenWith(), PathToUtf8(ProgramExecutable()));
  EXPECT_TRUE(shellExt.OpenWithMe());
  // The Windows shell puts the file's path in place of %1 when it runs the open command.
  EXPECT_EQ(shellExt.ParamString(), "%1");
}

// ---- Register and Unregister, step by step

// Records every change and fails the one numbered `failAt` (1-based; 0: none).
class ScriptedRegistry : public ClassesRegistry {
 public:
  // TShellExt owns the registry through a unique_ptr, so the calls go to a list that belongs to
  // the test. That list has to be declared before shellExt in order to outlive it.
  ScriptedRegistry(std::vector<std::string>& calls, int failAt) : calls_(calls), failAt_(failAt) {}
  RegistryResult SetDefaultValue(const std::string& key, const std::string& value) override {
    return Record("set " + key + " = " + value);
  }
  RegistryResult DeleteTree(const std::string& key) override { return Record("delete " + key); }
  // Answers as if no key had a value and records nothing, so a read could not move the numbering
  // of the changes.
  std::optional<std::string> ReadDefaultValue(const std::string&) override { return std::nullopt; }
  std::string Location() const override { return "scripted"; }

 private:
  // Both kinds of change come through here, which gives them one common count. The call is
  // appended first, so the list's new size is the number of the current call: with failAt 1, the
  // first change is listed and then reported as failed. The size starts at 1, so failAt 0 lets
  // each change succeed.
  RegistryResult Record(std::string call) {
    calls_.push_back(std::move(call));
    if (static_cast<int>(calls_.size()) == failAt_) return RegistryResult::Failure("injected failure");
    return RegistryResult::Success();
  }
  std::vector<std::string>& calls_;
  int failAt_;
};

TEST(ShellExt, RegisterWritesTheStepsInOrderAndStopsAtAFailure) {
  const std::vector<std::string> steps = {
      "set .VTL = VTL File",
      "set VTL File = GP2 Gaugewright File",
      "set VTL File\\DefaultIcon = /opt/My Programs/vantorel,0",
      "set VTL File\\Shell\\Open\\Command = \"/opt/My Programs/vantorel\" \"%1\"",
  };
  // Round 0 runs through; rounds 1 to 4 fail one write each, in the order of steps.
  for (int failAt = 0; failAt <= 4; ++failAt) {
    SCOPED_TRACE("failing step " + std::to_string(failAt));
    std::vector<std::string> calls;
    TShellExt shellExt(std::make_unique<ScriptedRegistry>(calls, failAt), nullptr);
    ApplyMainWindowValuesFor(shellExt, kProgramWithBlanks);
    RecordingDialogs dialogs;
    const bool ok = AssociateVtl(shellExt, dialogs);
    EXPECT_EQ(ok, failAt == 0);
    // A failing write has been attempted and is in the list, so failAt 2 expects two entries. An
    // attempt to undo the first write would appear as a third and break the comparison.
    const size_t made = failAt == 0 ? steps.size() : static_cast<size_t>(failAt);
    EXPECT_EQ(calls, std::vector<std::string>(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(made)));
    EXPECT_EQ(shellExt.LastError(), failAt == 0 ? "" : "injected failure");
    // On failure no message is shown by AssociateVtl itself; the reason is available through
    // LastError.
    EXPECT_EQ(dialogs.calls, failAt == 0 ? std::vector<std::string>{std::string("information:") + kAssociatedMessage}
                                         : std::vector<std::string>{});
  }
}

TEST(ShellExt, RegisterBuildsEachValueFromItsProperty) {
  std::vector<std::string> calls;
  TShellExt shellExt(std::make_unique<ScriptedRegistry>(calls, 0), nullptr);
  // These values differ from the defaults and from the main window's values, so a constant used in
  // place of a property would show.
  shellExt.SetIconIndex(12);
  shellExt.SetExtDescription("Other Type");
  shellExt.SetFileDescription("Other \"quoted\" description");
  shellExt.SetExtension(".abc");
  // Without this the next call would be ignored and "[Self]" would end up in the icon and the
  // command.
  shellExt.SetOpenWithMe(false);
  shellExt.SetOpenWith("C:\\Program Files\\Other\\other.exe");
  shellExt.SetParamString("-o %1");
  ASSERT_TRUE(shellExt.Register());
  // Follows each property to its place: the extension names the first key, ExtDescription is its
  // value and also begins the other three keys. The icon is path, comma, index. The command puts
  // the path and the whole ParamString each in their own quotes, so "-o %1" stays one argument.
  // The quotes in FileDescription are not changed at this level; escaping them is the store's
  // task.
  EXPECT_THAT(calls, ElementsAre("set .abc = Other Type", "set Other Type = Other \"quoted\" description",
                                 "set Other Type\\DefaultIcon = C:\\Program Files\\Other\\other.exe,12",
                                 "set Other Type\\Shell\\Open\\Command = \"C:\\Program Files\\Other\\other.exe\" "
                                 "\"-o %1\""));
}

TEST(ShellExt, UnregisterDeletesBothKeysAndStopsAtAFailure) {
  for (int failAt = 0; failAt <= 2; ++failAt) {
    SCOPED_TRACE("failing step " + std::to_string(failAt));
    std::vector<std::string> calls;
    TShellExt shellExt(std::make_unique<ScriptedRegistry>(calls, failAt), nullptr);
    // The running program's path is good enough here, because the deleted keys come from the
    // extension and the type name alone.
    ApplyMainWindowValues(shellExt);
    RecordingDialogs dialogs;
    EXPECT_EQ(RemoveVtlAssociation(shellExt, dialogs), failAt == 0);
    const std::vector<std::string> all = {"delete .VTL", "delete VTL File"};
    // Round 1 ends after one call, so the type's tree is left alone once deleting .VTL has failed.
    // Rounds 0 and 2 have the same two calls and differ only in the result.
    EXPECT_EQ(calls, std::vector<std::string>(all.begin(), all.begin() + (failAt == 1 ? 1 : 2)));
    EXPECT_EQ(dialogs.calls, failAt == 0 ? std::vector<std::string>{std::string("information:") + kUnassociatedMessage}
                                         : std::vector<std::string>{});
  }
}

// ---- Register and Unregister on the registry store file

class StoreShellExt : public ::testing::Test {
 protected:
  // The folders data and vantorel do not exist yet; the first write has to make them.
  std::filesystem::path StoreFile() const { return dir_ / "data" / "vantorel" / "classes.reg"; }
  // Each call gives a separate object with its own store on the same file. The null second
  // argument leaves the desktop association out, so these tests see the store alone.
  TShellExt Make() const {
    TShellExt shellExt(std::make_unique<RegistryFileStore>(StoreFile()), nullptr);
    ApplyMainWindowValuesFor(shellExt, kProgramWithBlanks);
    return shellExt;
  }
  // Opens the file independently of the TShellExt under test, so the values read are those that
  // reached the disk.
  RegistryFileStore Store() const { return RegistryFileStore(StoreFile()); }

  // Each test gets a new fixture object from GoogleTest, and with it an empty folder of its own.
  TempDir dir_;
};

TEST_F(StoreShellExt, RegisterWritesTheFourEntriesWithTheirQuoting) {
  TShellExt shellExt = Make();
  RecordingDialogs dialogs;
  // Registering twice writes the same values again and says so both times.
  ASSERT_TRUE(AssociateVtl(shellExt, dialogs)) << shellExt.LastError();
  // The text after the first run; the second must reproduce it byte for byte, without doubled
  // sections.
  const std::string first = Text(StoreFile());
  ASSERT_TRUE(AssociateVtl(shellExt, dialogs)) << shellExt.LastError();
  EXPECT_EQ(Text(StoreFile()), first);
  EXPECT_THAT(dialogs.calls, ElementsAre(std::string("information:") + kAssociatedMessage,
                                         std::string("information:") + kAssociatedMessage));

  auto store = Store();
  EXPECT_EQ(store.ReadDefaultValue(".VTL"), "VTL File");
  EXPECT_EQ(store.ReadDefaultValue("VTL File"), "GP2 Gaugewright File");
  EXPECT_EQ(store.ReadDefaultValue("VTL File\\DefaultIcon"), "/opt/My Programs/vantorel,0");
  EXPECT_EQ(store.ReadDefaultValue("VTL File\\Shell\\Open\\Command"), "\"/opt/My Programs/vantorel\" \"%1\"");
  // The keys above the command exist, as the registry creates them, without a value.
  EXPECT_EQ(store.ReadDefaultValue("VTL File\\Shell"), std::nullopt);
  // Fixes the whole format: the two comment lines, a blank line before each section, and a
  // backslash before the quotes within a value. Writing the command also creates the Shell and
  // Open sections, which have no @ line because they have no value.
  EXPECT_EQ(first,
            "; Vantorel's file-type entries, as they stand under HKEY_CLASSES_ROOT on Windows.\n"
            "; One section a key; @ is the key's default value.\n"
            "\n[.VTL]\n@=\"VTL File\"\n"
            "\n[VTL File]\n@=\"GP2 Gaugewright File\"\n"
            "\n[VTL File\\DefaultIcon]\n@=\"/opt/My Programs/vantorel,0\"\n"
            "\n[VTL File\\Shell]\n"
            "\n[VTL File\\Shell\\Open]\n"
            "\n[VTL File\\Shell\\Open\\Command]\n@=\"\\\"/opt/My Programs/vantorel\\\" \\\"%1\\\"\"\n");
}

TEST_F(StoreShellExt, RegisterReplacesWhatAnotherProgramRegistered) {
  auto store = Store();
  // Written in lower case, yet it is the same key as .VTL, so Register must replace its value.
  ASSERT_TRUE(store.SetDefaultValue(".vtl", "Other.Type").ok);
  ASSERT_TRUE(store.SetDefaultValue("VTL File\\Shell\\Open\\Command", "other.exe %1").ok);
  TShellExt shellExt = Make();
  ASSERT_TRUE(shellExt.Register());
  // The store object is older than Register's writes, which came through another object. It must
  // therefore look at the file again for this read.
  EXPECT_EQ(store.ReadDefaultValue(".VTL"), "VTL File");
  EXPECT_EQ(store.ReadDefaultValue("VTL File\\Shell\\Open\\Command"), "\"/opt/My Programs/vantorel\" \"%1\"");
}

TEST_F(StoreShellExt, UnregisterDeletesBothTreesWithEverythingBeneath) {
  auto store = Store();
  TShellExt shellExt = Make();
  ASSERT_TRUE(shellExt.Register());
  // Entries other programs added beneath our keys go with them; neighbours stay.
  for (const char* key : {".vtl\\OpenWithProgids", "VTL File\\Shell\\Edit\\Command", "VTL Files", ".VTLX", ".PCX"}) {
    // ".vtl\OpenWithProgids" lands beneath .VTL because case is ignored. "VTL Files" and ".VTLX"
    // share only their beginning with the deleted keys, so a delete by plain text prefix would
    // wrongly take them too.
    ASSERT_TRUE(store.SetDefaultValue(key, "other").ok);
  }
  RecordingDialogs dialogs;
  ASSERT_TRUE(RemoveVtlAssociation(shellExt, dialogs));
  EXPECT_THAT(dialogs.calls, ElementsAre(std::string("information:") + kUnassociatedMessage));
  for (const char* gone : {".VTL", ".vtl\\OpenWithProgids", "VTL File", "VTL File\\DefaultIcon",
                           "VTL File\\Shell\\Open\\Command", "VTL File\\Shell\\Edit\\Command"}) {
    EXPECT_EQ(store.ReadDefaultValue(gone), std::nullopt) << gone;
  }
  for (const char* kept : {"VTL Files", ".VTLX", ".PCX"}) EXPECT_EQ(store.ReadDefaultValue(kept), "other") << kept;
  // Searches for the header's end, so [VTL Files], which is still in the file, does not match.
  EXPECT_THAT(Text(StoreFile()), Not(HasSubstr("VTL File]")));

  // Once everything is gone, so is the store file.
  for (const char* kept : {"VTL Files", ".VTLX", ".PCX"}) ASSERT_TRUE(store.DeleteTree(kept).ok);
  // Deleting the last key must remove the file itself, not leave one with just the comment lines.
  EXPECT_FALSE(std::filesystem::exists(StoreFile()));
}

TEST_F(StoreShellExt, UnregisteringWhatIsNotRegisteredSucceeds) {
  TShellExt shellExt = Make();
  RecordingDialogs dialogs;
  EXPECT_TRUE(RemoveVtlAssociation(shellExt, dialogs)) << shellExt.LastError();
  EXPECT_THAT(dialogs.calls, ElementsAre(std::string("information:") + kUnassociatedMessage));
  // Deleting must not create an empty store on the way.
  EXPECT_FALSE(std::filesystem::exists(StoreFile()));
}

TEST_F(StoreShellExt, AStoreThatCannotBeWrittenFailsAtTheFirstStep) {
  // A file where the store's folder belongs: no one, not even root, can write the store.
  std::filesystem::create_directories(dir_ / "data");
  // The blocking entry is a file and not a write-protected folder, because permissions would not
  // stop root.
  WriteFile(dir_ / "data" / "vantorel", std::string("in the way"));
  TShellExt shellExt = Make();
  RecordingDialogs dialogs;
  EXPECT_FALSE(AssociateVtl(shellExt, dialogs));
  EXPECT_THAT(dialogs.calls, IsEmpty());
  // Naming .VTL shows that the run ended at the first of the four writes, and the store's path is
  // part of the text.
  EXPECT_THAT(shellExt.LastError(), HasSubstr("Failed to write key .VTL to " + PathToUtf8(StoreFile())));
  EXPECT_EQ(Text(dir_ / "data" / "vantorel"), "in the way");
}

TEST_F(StoreShellExt, ConstructionValuesNeverTouchTheRoot) {
  // With no names set, the keys would be the root itself: both operations refuse.
  auto store = Store();
  // An entry of another type, so that there is content in the file that a change at the root could
  // damage.
  ASSERT_TRUE(store.SetDefaultValue(".PCX", "PCX File").ok);
  const std::string before = Text(StoreFile());
  // Without ApplyMainWindowValues the extension and the type name are empty strings, and so are
  // the keys Register and Unregister would use.
  TShellExt shellExt(std::make_unique<RegistryFileStore>(StoreFile()), nullptr);
  EXPECT_FALSE(shellExt.Register());
  EXPECT_THAT(shellExt.LastError(), HasSubstr("not a key name"));
  EXPECT_FALSE(shellExt.Unregister());
  EXPECT_EQ(Text(StoreFile()), before);
}

// ---- the registry layer itself: the same behaviour from every implementation

TEST(ClassesRegistry, KeysValuesAndTrees) {
  TempDir dir;
  // The checks below run on each implementation through the common interface: the file store
  // everywhere, and on Windows the real registry too.
  std::vector<std::unique_ptr<ClassesRegistry>> registries;
  registries.push_back(std::make_unique<RegistryFileStore>(dir / "classes.reg"));
#ifdef _WIN32
  // The real registry, below a scratch key of the current user's that goes at the end.
  const std::string scratch = "VantorelTest-" + std::to_string(std::random_device{}() % 1000000000);
  registries.push_back(OpenCurrentUserKey("Software\\" + scratch));
  // The deletion sits in a destructor so that the scratch key also goes when a failed ASSERT
  // leaves the test early.
  struct Cleanup {
    std::string key;
    ~Cleanup() { OpenCurrentUserKey("Software")->DeleteTree(key); }
  } cleanup{scratch};
#endif
  // A typical open command, whose quotes and backslashes must come back unchanged from the file
  // format's escaping.
  const std::string command = "\"C:\\Program Files\\Vantorel\\vantorel.exe\" \"%1\"";
  for (const auto& r : registries) {
    SCOPED_TRACE(r->Location());
    ASSERT_TRUE(r->SetDefaultValue("VTL File\\Shell\\Open\\Command", "first").ok);
    // The second write to the same key must replace "first".
    ASSERT_TRUE(r->SetDefaultValue("VTL File\\Shell\\Open\\Command", command).ok);
    EXPECT_EQ(r->ReadDefaultValue("VTL File\\Shell\\Open\\Command"), command);
    // Names ignore case; keys created on the way have no value.
    EXPECT_EQ(r->ReadDefaultValue("vtl file\\SHELL\\open\\command"), command);
    EXPECT_EQ(r->ReadDefaultValue("VTL File\\Shell"), std::nullopt);
    EXPECT_EQ(r->ReadDefaultValue("VTL File\\Missing"), std::nullopt);
    // The lower-case name reaches the key made above in mixed case and gives it its first value.
    // The value mixes a UTF-8 letter, a backslash and quotes, which the next read must return
    // exactly.
    ASSERT_TRUE(r->SetDefaultValue("vtl file", "Caf\xC3\xA9 \\ \"x\"").ok);
    EXPECT_EQ(r->ReadDefaultValue("VTL File"), "Caf\xC3\xA9 \\ \"x\"");
    // An empty value is a value: it reads back as "", whereas a key without one reads as nullopt.
    ASSERT_TRUE(r->SetDefaultValue("VTL Files", "").ok);
    EXPECT_EQ(r->ReadDefaultValue("VTL Files"), "");

    // Deletes by a name in another case, and has to take the command three levels down along with
    // the key.
    EXPECT_TRUE(r->DeleteTree("VTL FILE").ok);
    EXPECT_EQ(r->ReadDefaultValue("VTL File\\Shell\\Open\\Command"), std::nullopt);
    EXPECT_EQ(r->ReadDefaultValue("VTL File"), std::nullopt);
    EXPECT_EQ(r->ReadDefaultValue("VTL Files"), "") << "a key with the same beginning is another key";
    EXPECT_TRUE(r->DeleteTree("VTL File").ok) << "a missing key counts as deleted";

    // The root itself, or a path with an empty part, is never written or deleted.
    for (const char* bad : {"", "\\VTL File", "VTL File\\", "VTL File\\\\Shell"}) {
      SCOPED_TRACE(std::string("key '") + bad + "'");
      // Splitting at backslashes gives an empty part in each of these: the empty name is one empty
      // part, and the others have it at the start, at the end or in the middle. Accepting such a
      // name could make a delete act on a higher key than intended.
      const RegistryResult set = r->SetDefaultValue(bad, "x");
      EXPECT_FALSE(set.ok);
      EXPECT_THAT(set.error, HasSubstr("not a key name"));
      EXPECT_FALSE(r->DeleteTree(bad).ok);
    }
    // The refused calls must have left the remaining key as it was.
    EXPECT_EQ(r->ReadDefaultValue("VTL Files"), "");
    EXPECT_TRUE(r->DeleteTree("VTL Files").ok);
  }
}

TEST(RegistryFileStore, KeepsWhatItDoesNotKnowAndRefusesWhatItCannotHold) {
  TempDir dir;
  const auto file = dir / "classes.reg";
  // Windows line ends, a comment, no blank line before the section, and a named value that
  // ClassesRegistry has no method to read or set.
  WriteFile(file, std::string("; kept by hand\r\n[.PCX]\r\n\"Content Type\"=\"image/x-pcx\"\r\n@=\"PCX File\"\r\n"));
  RegistryFileStore store(file);
  EXPECT_EQ(store.ReadDefaultValue(".pcx"), "PCX File");
  ASSERT_TRUE(store.SetDefaultValue(".PCX", "PCX Picture").ok);
  // A change rewrites the file in the store's own layout: line ends become plain newlines and a
  // blank line goes before the section. The comment and the named value survive, and only the @
  // line gets new content.
  EXPECT_EQ(Text(file), "; kept by hand\n\n[.PCX]\n\"Content Type\"=\"image/x-pcx\"\n@=\"PCX Picture\"\n");

  // A line break cannot be stored: the call fails and the file stays.
  const std::string before = Text(file);
  EXPECT_FALSE(store.SetDefaultValue(".VTL", "two\nlines").ok);
  EXPECT_EQ(Text(file), before);

  // A store that cannot be read is neither read nor changed.
  RegistryFileStore folder(dir.path());
  // The path is a folder, so reading fails. ReadDefaultValue cannot report that and returns
  // nullopt as for a missing value; the two changing calls do report it, so an unreadable store is
  // not overwritten as if it were empty.
  EXPECT_EQ(folder.ReadDefaultValue(".PCX"), std::nullopt);
  EXPECT_FALSE(folder.SetDefaultValue(".VTL", "x").ok);
  EXPECT_FALSE(folder.DeleteTree(".VTL").ok);
  // Without a home there is no store.
  RegistryFileStore none{std::filesystem::path()};
  // An empty path stands for a store whose place could not be determined, and the error names the
  // cause.
  EXPECT_THAT(none.SetDefaultValue(".VTL", "x").error, HasSubstr("HOME is not set"));
}

// ---- the desktop's own association

TEST(DesktopAssociation, NamesFollowTheExtension) {
  // The dot goes, the letters become lower case, and the rest is built into the four names: ".VTL"
  // gives "vtl", then "*.vtl" and "vantorel-vtl.xml".
  const auto names = DesktopNamesFor(".VTL");
  ASSERT_TRUE(names);
  EXPECT_EQ(names->mimeType, "application/x-vantorel-vtl");
  EXPECT_EQ(names->desktopId, "vantorel-vtl.desktop");
  EXPECT_EQ(names->packageFile, "vantorel-vtl.xml");
  EXPECT_EQ(names->glob, "*.vtl");
  // A different spelling must not lead to a second MIME type, or removing the association could
  // miss the files written for the first.
  EXPECT_EQ(DesktopNamesFor(".Vtl")->mimeType, "application/x-vantorel-vtl");
  // The leading dot is optional, and a plus sign is among the characters allowed.
  EXPECT_EQ(DesktopNamesFor("c++")->desktopId, "vantorel-c++.desktop");
  // Refused are an extension with nothing in it, one holding a blank, slash, asterisk or
  // semicolon, and one with a second dot. A slash would change the file's folder, an asterisk the
  // glob, and a semicolon separates entries in MimeType and mimeapps.list.
  for (const char* bad : {"", ".", ".v tl", ".a/b", ".*", ".v;l", ".vtl.bak"}) {
    EXPECT_EQ(DesktopNamesFor(bad), std::nullopt) << bad;
  }
}

TEST(DesktopAssociation, ExecQuotesTheProgramAsTheDesktopEntrySpecificationSays) {
  // The program's path, then the value as it stands in the desktop file; the C++ literals add one
  // more level of backslashes. A dollar sign becomes backslash and dollar in the first step and
  // two backslashes and dollar in the second. A backslash becomes two and then four. A tab is not
  // escaped for the quotes, so it ends as a single backslash and a t.
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/vantorel", "/usr/bin/vantorel %f"},
      {"/opt/My Programs/vantorel", "\"/opt/My Programs/vantorel\" %f"},
      {"/opt/it's/vantorel", "\"/opt/it's/vantorel\" %f"},
      {"~/bin/vantorel", "\"~/bin/vantorel\" %f"},
      {"/opt/(x86)/v;1&2|3", "\"/opt/(x86)/v;1&2|3\" %f"},
      // '"', '`', '$' and '\' are escaped inside the quotes; the key file's own escaping then
      // doubles every backslash.
      {"/opt/a$b/vantorel", "\"/opt/a\\\\$b/vantorel\" %f"},
      {"/opt/a\"b/vantorel", "\"/opt/a\\\\\"b/vantorel\" %f"},
      {"/opt/a`b/vantorel", "\"/opt/a\\\\`b/vantorel\" %f"},
      {"/opt/a\\b/vantorel", "\"/opt/a\\\\\\\\b/vantorel\" %f"},
      {"/opt/tab\there", "\"/opt/tab\\there\" %f"},
      // A percent sign is doubled, quoted or not.
      {"/opt/100%/vantorel", "/opt/100%%/vantorel %f"},
      {"/opt/100 %/vantorel", "\"/opt/100 %%/vantorel\" %f"},
  };
  for (const auto& [program, exec] : cases) EXPECT_EQ(DesktopExecValue(program), exec) << program;
}

TEST(DesktopAssociation, MimeAppsListKeepsEveryOtherLine) {
  const std::string type = "application/x-vantorel-vtl", id = "vantorel-vtl.desktop";
  // A list's text before installing, after it, and after removing again. The functions under test
  // take and return text, so no file is involved.
  struct Case {
    const char* what;
    std::string before;
    std::string installed;
    // Not the same as before in each case. Where another program was the default, installing
    // replaces it and removing does not bring it back; the emptied [Default Applications] section
    // then goes too. Likewise, our entry does not return to [Removed Associations].
    std::string removedAgain;  // after installing, then removing
  };
  const Case cases[] = {
      {"a new list", "",
       "[Default Applications]\napplication/x-vantorel-vtl=vantorel-vtl.desktop\n\n"
       "[Added Associations]\napplication/x-vantorel-vtl=vantorel-vtl.desktop;\n",
       ""},
      {"other programs' lines",
       "# mine\n[Default Applications]\ntext/plain=gedit.desktop\n\n[Added Associations]\n"
       "image/png=gimp.desktop;\n\n[Removed Associations]\ntext/x-c=kate.desktop;\n",
       "# mine\n[Default Applications]\ntext/plain=gedit.desktop\napplication/x-vantorel-vtl=vantorel-vtl.desktop\n\n"
       "[Added Associations]\nimage/png=gimp.desktop;\napplication/x-vantorel-vtl=vantorel-vtl.desktop;\n\n"
       "[Removed Associations]\ntext/x-c=kate.desktop;\n",
       "# mine\n[Default Applications]\ntext/plain=gedit.desktop\n\n[Added Associations]\n"
       "image/png=gimp.desktop;\n\n[Removed Associations]\ntext/x-c=kate.desktop;\n"},
      {"another program for our type: replaced as default, kept as an association",
       "[Default Applications]\napplication/x-vantorel-vtl=other.desktop\n"
       "[Added Associations]\napplication/x-vantorel-vtl=other.desktop;\n",
       "[Default Applications]\napplication/x-vantorel-vtl=vantorel-vtl.desktop\n"
       "[Added Associations]\napplication/x-vantorel-vtl=vantorel-vtl.desktop;other.desktop;\n",
       "[Added Associations]\napplication/x-vantorel-vtl=other.desktop;\n"},
      {"our entry once removed by the user is taken back",
       "[Removed Associations]\napplication/x-vantorel-vtl=vantorel-vtl.desktop;other.desktop;\n",
       "[Removed Associations]\napplication/x-vantorel-vtl=other.desktop;\n\n"
       "[Default Applications]\napplication/x-vantorel-vtl=vantorel-vtl.desktop\n\n"
       "[Added Associations]\napplication/x-vantorel-vtl=vantorel-vtl.desktop;\n",
       "[Removed Associations]\napplication/x-vantorel-vtl=other.desktop;\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string installed = WithDefaultApplication(c.before, type, id);
    EXPECT_EQ(installed, c.installed);
    // Without this, each new association would add our entry to the list once more.
    EXPECT_EQ(WithDefaultApplication(installed, type, id), installed) << "installing twice changes nothing";
    // Works on the installed text, so sections that installing had added and that are now empty
    // must disappear with their blank lines.
    EXPECT_EQ(WithoutDefaultApplication(installed, type, id), c.removedAgain);
  }
  // Removing keeps others on our type's lines, and a list without us exactly as it was.
  EXPECT_EQ(WithoutDefaultApplication(
                "[Default Applications]\napplication/x-vantorel-vtl=vantorel-vtl.desktop;b.desktop;\n", type, id),
            "[Default Applications]\napplication/x-vantorel-vtl=b.desktop;\n");
  // Windows line ends and two blank lines at the end would be lost if the text were rebuilt from
  // its parts; with nothing of ours to remove it must come back unchanged.
  const std::string untouched = "[Default Applications]\r\nx/y=a.desktop\r\n\r\n\r\n";
  EXPECT_EQ(WithoutDefaultApplication(untouched, type, id), untouched);
}

#ifndef _WIN32

// Whether `tool` is found on the PATH.
bool HaveTool(const std::string& tool) {
  const char* path = std::getenv("PATH");
  // Without a PATH the stream is empty, the loop does not run and the answer is false.
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // Empty parts of the PATH are skipped. The X_OK test asks whether this user may execute the
    // file, not merely whether it exists.
    if (!dir.empty() && access((std::filesystem::path(dir) / tool).c_str(), X_OK) == 0) return true;
  }
  return false;
}

struct ToolResult {
  // Stays -1 unless the program ended by itself; a real exit code is 0 to 255.
  int exitCode = -1;
  std::string out;
};

// Runs a program from the PATH with exactly the environment `env`, capturing its output.
ToolResult RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  // The output goes through a file and not a pipe, so the parent can simply wait and read it
  // afterwards. A pipe left unread until then could fill up and block the child.
  TempDir io;
  const auto outPath = io / "out";
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Done after fork, so the test's own output streams keep their targets. Error output is
    // dropped. Exit code 127 is what shells use for a command that could not be run.
    if (freopen(outPath.c_str(), "w", stdout) == nullptr || freopen("/dev/null", "w", stderr) == nullptr) _exit(127);
    // The arrays point into the strings of argv and env, which stay alive in the child until exec
    // replaces its memory. The const_cast only suits the signature, as exec does not change the
    // strings.
    std::vector<char*> args, vars;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
    // Both arrays must end with a null pointer, since exec gets no lengths.
    args.push_back(nullptr);
    vars.push_back(nullptr);
    // The program is looked up in this process's PATH, the same one HaveTool searches, while the
    // started program sees only the variables in env. The call returns only if it fails.
    execvpe(args[0], args.data(), vars.data());
    // _exit and not exit, so that the child does not run the test program's exit handlers or flush
    // its copied buffers a second time.
    _exit(127);
  }
  int status = 0;
  // The output file is complete only once the child has ended, so this must come before reading
  // it.
  waitpid(pid, &status, 0);
  ToolResult r;
  // A child killed by a signal has no exit code and gives -1, which matches no expected value.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = Text(outPath);
  return r;
}

// The files below `root` with their contents, leaving out the caches the refresh tools
// generate.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root) {
  // Sorted by relative path, so two snapshots compare equal when the same files have the same
  // contents. Folders are not recorded; empty ones that stay behind make no difference.
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = e.path().lexically_relative(root).string();
    // rfind with position 0 tests for a prefix. Below data/mime only packages counts, since the
    // rest is generated from it: data/mime/mime.cache is left out, data/mime/packages/other.xml is
    // kept. The names assume that root is the sandbox folder with data directly inside.
    const bool mimeCache = rel.rfind("data/mime/", 0) == 0 && rel.rfind("data/mime/packages/", 0) != 0;
    if (mimeCache || rel == "data/applications/mimeinfo.cache") continue;
    files[rel] = Text(e.path());
  }
  return files;
}

// A sandboxed user: HOME, XDG_DATA_HOME and XDG_CONFIG_HOME in a private folder, and a
// TShellExt that writes there, with a program whose path holds blanks and reserved characters.
class DesktopShellExt : public ::testing::Test {
 protected:
  // Creates the home folder and the program but neither the data nor the config folder, so
  // registering has to make those. The script writes to args.tmp and renames it to args at the
  // end, so a test that sees args finds it complete.
  void SetUp() override {
    std::filesystem::create_directories(Home());
    std::filesystem::create_directories(ProgramPath().parent_path());
    // The program writes the number of its arguments and each argument on a line.
    WriteFile(ProgramPath(), "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + (dir_ / "args.tmp").string() + "'\nmv '" +
                                 (dir_ / "args.tmp").string() + "' '" + (dir_ / "args").string() + "'\n");
    // The script must be executable, or the desktop could not start it.
    std::filesystem::permissions(ProgramPath(), std::filesystem::perms::owner_all);
  }

  std::filesystem::path Home() const { return dir_ / "home"; }
  std::filesystem::path Data() const { return dir_ / "data"; }
  std::filesystem::path Config() const { return dir_ / "config"; }
  // Holds what the Exec line has to quote or escape: blanks, a single quote, a dollar sign,
  // parentheses, a double quote and a backtick.
  std::filesystem::path ProgramPath() const { return dir_ / "Vantorel's $Games (x86)" / "van\"tor`el"; }
  std::filesystem::path StoreFile() const { return Data() / "vantorel" / "classes.reg"; }

  // Joins the store and the desktop association over the same sandbox folders. The program is set
  // explicitly, so the desktop entry starts the script from SetUp and not the test itself.
  TShellExt Make() const {
    TShellExt shellExt(std::make_unique<RegistryFileStore>(StoreFile()),
                       std::make_unique<DesktopAssociation>(Data(), Config()));
    ApplyMainWindowValuesFor(shellExt, ProgramPath().string());
    return shellExt;
  }

  // The desktop tools see only the sandbox: no desktop session, no system folders.
  std::vector<std::string> Environment() const {
    const char* path = std::getenv("PATH");
    // This is the complete environment for RunTool, so variables of a running desktop session do
    // not get through. XDG_DATA_DIRS and XDG_CONFIG_DIRS must be set, because the tools fall back
    // to system folders when they are missing; the latter names a folder that is not created.
    return {"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
            "HOME=" + Home().string(),
            "XDG_DATA_HOME=" + Data().string(),
            "XDG_DATA_DIRS=" + Data().string(),
            "XDG_CONFIG_HOME=" + Config().string(),
            "XDG_CONFIG_DIRS=" + (dir_ / "no-config-dirs").string(),
            "LC_ALL=C"};
  }

  // Holds the home, the program, the data and the config together, which lets Snapshot cover the
  // whole sandbox in one go.
  TempDir dir_;
};

TEST_F(DesktopShellExt, RegisterWritesTheDesktopFiles) {
  TShellExt shellExt = Make();
  ASSERT_TRUE(shellExt.Register()) << shellExt.LastError();

  const auto package = Data() / "mime" / "packages" / "vantorel-vtl.xml";
  const auto desktop = Data() / "applications" / "vantorel-vtl.desktop";
  // The glob is lower case and marked as not case-sensitive, which lets one line cover .VTL and
  // .vtl alike. The comment element carries FileDescription.
  EXPECT_EQ(Text(package),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!-- Written by Vantorel when it was associated with the file type; removed with the association. -->\n"
            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
            "  <mime-type type=\"application/x-vantorel-vtl\">\n"
            "    <comment>GP2 Gaugewright File</comment>\n"
            "    <icon name=\"vantorel\"/>\n"
            "    <glob pattern=\"*.vtl\" case-sensitive=\"false\"/>\n"
            "  </mime-type>\n"
            "</mime-info>\n");
  // On disk the dollar sign, the double quote and the backtick each have two backslashes before
  // them: one from quoting, doubled by the key file's escaping. The sandbox path is inserted as it
  // is, so it must not hold characters that need escaping itself.
  EXPECT_EQ(Text(desktop),
            "# Written by Vantorel when it was associated with the file type; removed with the association.\n"
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Vantorel\n"
            "Exec=\"" +
                dir_.path().string() +
                "/Vantorel's \\\\$Games (x86)/van\\\\\"tor\\\\`el\" %f\n"
                "Icon=vantorel\n"
                "MimeType=application/x-vantorel-vtl;\n"
                "NoDisplay=true\n"
                "Terminal=false\n");
  // A new list gets both sections: the first makes our entry the default, the second lists it
  // among the programs offered for the type.
  EXPECT_EQ(Text(Config() / "mimeapps.list"),
            "[Default Applications]\napplication/x-vantorel-vtl=vantorel-vtl.desktop\n\n"
            "[Added Associations]\napplication/x-vantorel-vtl=vantorel-vtl.desktop;\n");
  // Without the tool this check is passed over and the rest of the test still counts.
  if (HaveTool("desktop-file-validate")) {
    const ToolResult valid = RunTool({"desktop-file-validate", desktop.string()}, Environment());
    EXPECT_EQ(valid.exitCode, 0);
    EXPECT_EQ(valid.out, "");
  }
  if (HaveTool("update-mime-database")) {
    // The cache comes from update-mime-database, so Register must have run it for the sandbox's
    // data folder.
    EXPECT_TRUE(std::filesystem::exists(Data() / "mime" / "mime.cache"));
  }
}

TEST_F(DesktopShellExt, UnregisterRemovesExactlyWhatRegisterAdded) {
  // Other programs' types, entries and defaults, some of them for our own type.
  std::filesystem::create_directories(Config());
  WriteFile(Config() / "mimeapps.list",
            std::string("[Default Applications]\ntext/plain=gedit.desktop\n\n[Added Associations]\n"
                        "application/x-vantorel-vtl=other.desktop;\nimage/png=gimp.desktop;\n"));
  std::filesystem::create_directories(Data() / "applications");
  std::filesystem::create_directories(Data() / "mime" / "packages");
  WriteFile(Data() / "applications" / "other.desktop",
            std::string("[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %f\n"
                        "MimeType=application/x-vantorel-vtl;\n"));
  WriteFile(Data() / "mime" / "packages" / "other.xml", std::string("<mime-info/>\n"));
  // Taken before Register, so it holds the script and the other programs' files but nothing of
  // ours.
  const auto before = Snapshot(dir_.path());

  TShellExt shellExt = Make();
  ASSERT_TRUE(shellExt.Register()) << shellExt.LastError();
  // Our entry goes to the front of the type's existing association line, and other.desktop stays
  // behind it. The new default line follows text/plain inside its section.
  EXPECT_EQ(Text(Config() / "mimeapps.list"),
            "[Default Applications]\ntext/plain=gedit.desktop\napplication/x-vantorel-vtl=vantorel-vtl.desktop\n\n"
            "[Added Associations]\napplication/x-vantorel-vtl=vantorel-vtl.desktop;other.desktop;\n"
            "image/png=gimp.desktop;\n");
  ASSERT_TRUE(shellExt.Unregister()) << shellExt.LastError();
  // Compares contents too, so the edited mimeapps.list has to return to its exact former text.
  EXPECT_EQ(Snapshot(dir_.path()), before);
  // Again, with nothing of ours left: nothing changes.
  ASSERT_TRUE(shellExt.Unregister()) << shellExt.LastError();
  EXPECT_EQ(Snapshot(dir_.path()), before);
}

TEST_F(DesktopShellExt, TheDesktopSeesTheTypeInAnyCase) {
  if (!HaveTool("gio") || !HaveTool("update-mime-database")) GTEST_SKIP() << "gio or update-mime-database missing";
  for (const char* name : {"a.VTL", "b.vtl", "c.Vtl"}) WriteFile(dir_ / name, std::string("VTL"));
  TShellExt shellExt = Make();
  ASSERT_TRUE(shellExt.Register()) << shellExt.LastError();
  // Returns gio's raw output for one file, queried in the sandbox's environment so that the
  // system's own MIME data plays no part.
  const auto typeOf = [&](const char* name) {
    const ToolResult r =
        RunTool({"gio", "info", "-a", "standard::content-type", (dir_ / name).string()}, Environment());
    EXPECT_EQ(r.exitCode, 0);
    return r.out;
  };
  for (const char* name : {"a.VTL", "b.vtl", "c.Vtl"}) {
    EXPECT_THAT(typeOf(name), HasSubstr("standard::content-type: application/x-vantorel-vtl\n")) << name;
  }
  ASSERT_TRUE(shellExt.Unregister()) << shellExt.LastError();
  // Holds only if the cache was rebuilt after our package file went; from a stale one gio would
  // still answer with our type.
  EXPECT_THAT(typeOf("a.VTL"), Not(HasSubstr("content-type: application/x-vantorel-vtl")));
}

TEST_F(DesktopShellExt, OurEntryIsTheDefaultApplicationUntilUnregistered) {
  if (!HaveTool("xdg-mime")) GTEST_SKIP() << "xdg-mime missing";
  // Without a desktop session xdg-mime reads the MIME applications files itself.
  const std::vector<std::string> query = {"xdg-mime", "query", "default", "application/x-vantorel-vtl"};
  TShellExt shellExt = Make();
  ASSERT_TRUE(shellExt.Register()) << shellExt.LastError();
  EXPECT_EQ(RunTool(query, Environment()).out, "vantorel-vtl.desktop\n");
  ASSERT_TRUE(shellExt.Unregister()) << shellExt.LastError();
  // No other entry in the sandbox claims the type, so no default is left.
  EXPECT_EQ(RunTool(query, Environment()).out, "");
}

TEST_F(DesktopShellExt, OpeningAFileStartsTheProgramWithItsPath) {
  if (!HaveTool("gio") || !HaveTool("update-mime-database")) GTEST_SKIP() << "gio or update-mime-database missing";
  // The blanks, the dollar sign and the single quotes must all survive the trip from gio through
  // the Exec line to the script.
  const auto cockpit = dir_ / "My Cockpits" / "Ferrari $1 'F92A'.Vtl";
  std::filesystem::create_directories(cockpit.parent_path());
  WriteFile(cockpit, std::string("VTL"));
  TShellExt shellExt = Make();
  ASSERT_TRUE(shellExt.Register()) << shellExt.LastError();
  ASSERT_EQ(RunTool({"gio", "open", cockpit.string()}, Environment()).exitCode, 0);
  // The desktop starts the program and returns at once; wait for what the program wrote.
  for (int i = 0; i < 600 && !std::filesystem::exists(dir_ / "args"); ++i) usleep(50 * 1000);
  // Reached at the latest after 600 waits of 50 ms, about 30 seconds, so a program that never
  // starts fails the test instead of hanging it.
  ASSERT_TRUE(std::filesystem::exists(dir_ / "args")) << "the program was not started";
  // The script prints its argument count first. 1 shows that the blanks did not split the path.
  EXPECT_EQ(Text(dir_ / "args"), "1\n" + cockpit.string() + "\n");
}

TEST_F(DesktopShellExt, FailuresStopWhereTheyHappen) {
  // The store cannot be written: nothing at all is written, and no message is shown.
  {
    std::filesystem::create_directories(Data());
    WriteFile(Data() / "vantorel", std::string("in the way"));
    // Taken with the obstacle in place, so the comparison also shows that the obstacle was not
    // replaced.
    const auto before = Snapshot(dir_.path());
    TShellExt shellExt = Make();
    RecordingDialogs dialogs;
    EXPECT_FALSE(AssociateVtl(shellExt, dialogs));
    EXPECT_THAT(dialogs.calls, IsEmpty());
    EXPECT_EQ(Snapshot(dir_.path()), before);
    EXPECT_FALSE(std::filesystem::exists(Data() / "mime"));
    // The next block needs a store that can be written.
    std::filesystem::remove(Data() / "vantorel");
  }
  // The desktop's list cannot be written: the entries written before it stay.
  {
    // The config folder's path is now a file, so the store and the desktop files can be written
    // but mimeapps.list cannot.
    WriteFile(Config(), std::string("in the way"));
    TShellExt shellExt = Make();
    RecordingDialogs dialogs;
    EXPECT_FALSE(AssociateVtl(shellExt, dialogs));
    EXPECT_THAT(dialogs.calls, IsEmpty());
    EXPECT_THAT(shellExt.LastError(), HasSubstr(Config().string()));
    EXPECT_EQ(RegistryFileStore(StoreFile()).ReadDefaultValue(".VTL"), "VTL File");
    std::filesystem::remove(Config());
  }
  // A desktop entry cannot start a program whose name holds '='.
  {
    TShellExt shellExt = Make();
    // Accepted because Make has left OpenWithMe false.
    shellExt.SetOpenWith("/opt/a=b/vantorel");
    EXPECT_FALSE(shellExt.Register());
    EXPECT_THAT(shellExt.LastError(), HasSubstr("cannot start the program"));
  }
}

// ---- vantorel-cli associate and unassociate

class CliAssociation : public DesktopShellExt {
 protected:
  // Points the command at the same folders the fixture's methods name, so the results can be
  // checked through them.
  std::vector<std::string> CliEnvironment() const {
    return {"HOME=" + Home().string(), "XDG_DATA_HOME=" + Data().string(), "XDG_CONFIG_HOME=" + Config().string()};
  }
};

TEST_F(CliAssociation, AssociateAndUnassociate) {
  const std::string program = ProgramPath().string();
  // --program names the script in the sandbox; without it the command looks for the window program
  // beside itself.
  test::CliResult r = test::RunCli({"associate", "--program", program}, CliEnvironment());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The text shown as a message in the window goes to standard output here.
  EXPECT_EQ(r.out, std::string(kAssociatedMessage) + "\n");
  EXPECT_EQ(r.err, "");
  RegistryFileStore store(StoreFile());
  EXPECT_EQ(store.ReadDefaultValue(".VTL"), "VTL File");
  EXPECT_EQ(store.ReadDefaultValue("VTL File"), "GP2 Gaugewright File");
  EXPECT_EQ(store.ReadDefaultValue("VTL File\\DefaultIcon"), program + ",0");
  // The registry command quotes the path but does not escape the characters in it, unlike the
  // desktop entry's Exec.
  EXPECT_EQ(store.ReadDefaultValue("VTL File\\Shell\\Open\\Command"), "\"" + program + "\" \"%1\"");
  EXPECT_TRUE(std::filesystem::exists(Data() / "applications" / "vantorel-vtl.desktop"));
  EXPECT_THAT(Text(Config() / "mimeapps.list"), HasSubstr("application/x-vantorel-vtl=vantorel-vtl.desktop\n"));

  // Unassociating twice succeeds twice.
  for (int i = 0; i < 2; ++i) {
    // The second round finds nothing to remove, which must count as success with the same message.
    r = test::RunCli({"unassociate"}, CliEnvironment());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kUnassociatedMessage) + "\n");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_FALSE(std::filesystem::exists(StoreFile()));
  EXPECT_FALSE(std::filesystem::exists(Data() / "applications" / "vantorel-vtl.desktop"));
  // The list held only our lines, so the file goes as well instead of staying behind empty.
  EXPECT_FALSE(std::filesystem::exists(Config() / "mimeapps.list"));
}

TEST_F(CliAssociation, FoldersBelowHomeWhenTheXdgVariablesAreNotAbsolute) {
  // The data variable is empty and the config variable is a relative path. Neither is usable, so
  // the defaults .local/share and .config below HOME apply.
  const test::CliResult r = test::RunCli({"associate", "--program", ProgramPath().string()},
                                         {"HOME=" + Home().string(), "XDG_DATA_HOME=", "XDG_CONFIG_HOME=relative"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(Home() / ".local" / "share" / "vantorel" / "classes.reg"));
  EXPECT_TRUE(std::filesystem::exists(Home() / ".local" / "share" / "applications" / "vantorel-vtl.desktop"));
  EXPECT_TRUE(std::filesystem::exists(Home() / ".config" / "mimeapps.list"));
}

TEST_F(CliAssociation, Failures) {
  // A failed run exits with 1, prints nothing to standard output and puts the whole message, with
  // its prefix, on the error stream.
  const auto expectFailure = [](const test::CliResult& r, const std::string& text) {
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vantorel-cli: error: " + text + "\n");
  };
  // The store cannot be written.
  std::filesystem::create_directories(Data());
  WriteFile(Data() / "vantorel", std::string("in the way"));
  // The message is built in layers: the step that failed, the store it concerned, then the cause,
  // which here is the file standing where the folder belongs.
  expectFailure(test::RunCli({"associate", "--program", ProgramPath().string()}, CliEnvironment()),
                "Failed to write key .VTL to " + StoreFile().string() + ": cannot create the folder " +
                    (Data() / "vantorel").string());
  // Where no store can be, there is nothing to remove.
  EXPECT_EQ(test::RunCli({"unassociate"}, CliEnvironment()).exitCode, 0);
  // A store that cannot be read.
  std::filesystem::remove(Data() / "vantorel");
  // Makes a folder at the path of the store file itself. It exists but cannot be read as a file,
  // which differs from a missing store, where unassociating succeeds.
  std::filesystem::create_directories(StoreFile());
  expectFailure(test::RunCli({"unassociate"}, CliEnvironment()),
                "Failed to delete key .VTL from " + StoreFile().string() + ": cannot read the file");
  // Associating failed before it reached the desktop's list, and unassociating must not create it.
  EXPECT_FALSE(std::filesystem::exists(Config() / "mimeapps.list"));
  // No program to register.
  expectFailure(test::RunCli({"associate", "--program", (dir_ / "missing").string()}, CliEnvironment()),
                "no program to open cockpit files at " + (dir_ / "missing").string() + " (name it with --program)");
  // Wrong arguments.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"associate", "x.vtl"}, {"associate", "--program"}, {"unassociate", "--program", "x"}}) {
    // Exit code 2 separates a wrong call from a failed operation, which gives 1. The cases are an
    // extra argument, an option without its value and an option that unassociate does not take.
    EXPECT_EQ(test::RunCli(args, CliEnvironment()).exitCode, 2) << ::testing::PrintToString(args);
  }
}

TEST_F(CliAssociation, TheWindowProgramBesideTheCliByDefault) {
  const auto window = std::filesystem::path(VANTOREL_CLI).parent_path() / "vantorel";
  const test::CliResult r = test::RunCli({"associate"}, CliEnvironment());
  // The window program may or may not stand beside the command, depending on the build, so either
  // outcome is checked: its path is registered, or the error names the place that was searched.
  if (std::filesystem::exists(window)) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(RegistryFileStore(StoreFile()).ReadDefaultValue("VTL File\\DefaultIcon"), window.string() + ",0");
  } else {
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vantorel-cli: error: no program to open cockpit files at " + window.string() +
                         " (name it with --program)\n");
  }
}

#endif  // !_WIN32

}  // namespace
}  // namespace vantorel
