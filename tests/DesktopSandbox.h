// A sandboxed desktop user for the association's tests: HOME and the XDG folders in a private
// folder, the desktop's own tools run with only that environment.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "TestFiles.h"
#include "commands/AssociationCommands.h"
#include "platform/Registry.h"
#include "shell/ShellExt.h"

#ifndef _WIN32
#include "platform/DesktopAssociation.h"
#endif

namespace vantorel::test {

// The main window's values, with the program at a given path in place of the running one.
inline void ApplyMainWindowValuesFor(TShellExt& shellExt, const std::string& program) {
  ApplyMainWindowValues(shellExt);
  shellExt.SetOpenWithMe(false);
  shellExt.SetOpenWith(program);
}

#ifndef _WIN32

// Whether `tool` is found on the PATH.
inline bool HaveTool(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && access((std::filesystem::path(dir) / tool).c_str(), X_OK) == 0) return true;
  }
  return false;
}

struct ToolResult {
  int exitCode = -1;
  std::string out;
};

// Runs a program from the PATH with exactly the environment `env`, capturing its output.
inline ToolResult RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  TempDir io;
  const auto outPath = io / "out";
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (freopen(outPath.c_str(), "w", stdout) == nullptr || freopen("/dev/null", "w", stderr) == nullptr) _exit(127);
    std::vector<char*> args, vars;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
    args.push_back(nullptr);
    vars.push_back(nullptr);
    execvpe(args[0], args.data(), vars.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ToolResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadText(outPath);
  return r;
}

// The files below `root` with their contents, leaving out the caches the refresh tools
// generate.
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = e.path().lexically_relative(root).string();
    const bool mimeCache = rel.rfind("data/mime/", 0) == 0 && rel.rfind("data/mime/packages/", 0) != 0;
    if (mimeCache || rel == "data/applications/mimeinfo.cache") continue;
    files[rel] = ReadText(e.path());
  }
  return files;
}

// A sandboxed user: HOME, XDG_DATA_HOME and XDG_CONFIG_HOME in a private folder, and a
// TShellExt that writes there, with a program whose path holds blanks and reserved characters.
class DesktopShellExt : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(Home());
    std::filesystem::create_directories(ProgramPath().parent_path());
    // The program writes the number of its arguments and each argument on a line.
    WriteFile(ProgramPath(), "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + (dir_ / "args.tmp").string() + "'\nmv '" +
                                 (dir_ / "args.tmp").string() + "' '" + (dir_ / "args").string() + "'\n");
    std::filesystem::permissions(ProgramPath(), std::filesystem::perms::owner_all);
  }

  std::filesystem::path Home() const { return dir_ / "home"; }
  std::filesystem::path Data() const { return dir_ / "data"; }
  std::filesystem::path Config() const { return dir_ / "config"; }
  // The system's folders (XDG_DATA_DIRS, XDG_CONFIG_DIRS), where a package puts its entries.
  std::filesystem::path SystemData() const { return dir_ / "system-data"; }
  std::filesystem::path SystemConfig() const { return dir_ / "system-config"; }
  std::filesystem::path ProgramPath() const { return dir_ / "Vantorel's $Games (x86)" / "van\"tor`el"; }
  std::filesystem::path StoreFile() const { return Data() / "vantorel" / "classes.reg"; }

  TShellExt Make() const {
    TShellExt shellExt(
        std::make_unique<RegistryFileStore>(StoreFile()),
        std::make_unique<DesktopAssociation>(Data(), Config(), std::vector{SystemData()}, std::vector{SystemConfig()}));
    ApplyMainWindowValuesFor(shellExt, ProgramPath().string());
    return shellExt;
  }

  // The desktop tools see only the sandbox: no desktop session, the sandbox's system folders.
  std::vector<std::string> Environment() const {
    const char* path = std::getenv("PATH");
    return {"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
            "HOME=" + Home().string(),
            "XDG_DATA_HOME=" + Data().string(),
            "XDG_DATA_DIRS=" + SystemData().string() + ":" + Data().string(),
            "XDG_CONFIG_HOME=" + Config().string(),
            "XDG_CONFIG_DIRS=" + SystemConfig().string(),
            "LC_ALL=C"};
  }

  TempDir dir_;
};

#endif  // !_WIN32

}  // namespace vantorel::test
