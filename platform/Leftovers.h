// What a killed run leaves behind: temporary files and folders of our own whose process is gone.
// Each is named with the number of the process that made it, so a later run can tell its own from
// those of a run that is over.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vantorel {

long CurrentProcessId();
// Whether no process has this number now. A number the system may have given to another process
// since counts as running: a leftover is then kept a while longer, never one removed too early.
bool ProcessIsGone(long pid);

// How old a leftover of another process must be before it is removed where no lock tells that
// its maker is over: longer than any run of ours takes.
inline constexpr std::chrono::minutes kLeftoverAge{10};

// The folders directly in `parent` named `prefix` followed by "<pid>-<number>" (or, as older
// releases named them, "<number>"), older than `age` and whose process is gone (when the name
// tells it), removed with all they hold. Returns those removed.
std::vector<std::filesystem::path> RemoveStaleFolders(const std::filesystem::path& parent, const std::string& prefix,
                                                      std::chrono::seconds age);

// Whether the file or folder was last changed longer ago than `age`.
bool OlderThan(const std::filesystem::path& file, std::chrono::seconds age);

}  // namespace vantorel
