// The game's files as they were before the first patch, and restore.
//
// Before a patch first writes one of the game's files (gp2.exe, a cockpit picture, its .bak), a
// copy of the file as it is is kept beside it under the same name followed by ".before-vantorel"
// (GP2.EXE.before-vantorel, BITMAPS/CPITHI.PCX.before-vantorel), and what was kept is written
// down in the game folder's record, vantorel-originals.txt. A file that did not exist is written
// down as absent: restore removes it again. A copy is given its name only once it is whole: read
// back and compared with the file, size and SHA-256, and flushed to the disk. It is never
// overwritten.
//
// After each write the patch records what it left in the file (its SHA-256). A file that is no
// longer what the last patch left (a new installation of the game, a picture put there by hand)
// is the user's again: the next patch keeps it as the new original, and the earlier copy becomes
// history, renamed with a generation number (GP2.EXE.before-vantorel.1) and listed in the record.
// Vantorel never removes history: those are copies of files the user had, and only the user can
// tell whether they are still wanted.
//
// Restore checks everything before it changes anything: each kept copy must be a file (not a
// link) of the recorded size and SHA-256, and each game file must be what the last patch left
// (or the caller forces it). It then puts each file back whole with its recorded mode, owner
// (where this process has the right to give it) and modification time, writing through a game
// file that is a symbolic link to the file it points at. After a complete restore the copies it
// used are removed, and the record keeps only history (or goes, when there is none).
//
// Leftovers: a patch or restore that was killed may leave temporary files. The next patch or
// restore of the folder, which holds the folder's lock (FolderLock), removes them from the game
// folder and its bitmaps folder. This module's own ("<name>.vantorel-part-<pid>-<n>") are made
// only under the lock, so one that another process made is left over once that process is gone
// (or, should its number have been given to another process since, once older than
// kLeftoverAge); an older release's ("<name>.before-vantorel.part-<n>") were made under the same
// lock and go at once. File replacement's (".<name>.vantorel-<n>") are also made by commands that
// take no lock (extract into the game folder), so those go only when older than kLeftoverAge.
// Only files go, never a folder or a link.
//
// Callers hold the game folder's lock around KeepOriginal, RecordPatched and RestoreOriginals.
//
// The record, vantorel-originals.txt, is UTF-8 text, one fact a line as "key value", '\n' after
// each line. Its first line names the format, then lines starting with '#' are comments; after
// them one block for each game file, its lines in exactly this order:
//
//   vantorel-originals 1
//   # ...
//   file gp2.exe                   the game file: gp2.exe, bitmaps/cpithi.pcx, bitmaps/cpithi.bak,
//                                  bitmaps/cpitlow.pcx or bitmaps/cpitlow.bak
//   name GP2.EXE                   its name in the folder as found (the same, ignoring case),
//                                  '/' between folder and file; the copy is this + ".before-vantorel"
//   original present               present, absent (it did not exist), or none (restored; only
//                                  history is left). Only "present" has the next six lines:
//   size 1300000                   bytes
//   sha256 9f86d081...             64 lower-case hexadecimal digits
//   mode 0644                      permission bits, octal (Windows: 0444 read-only, else 0666)
//   owner 1000 1000                user and group numbers, or "-" where the system has none
//   mtime 1700000000.123456789     modification time: seconds since 1970 UTC, 9 digits of ns
//   kept link                      how the copy got its name: link, rename, copy, or earlier (a
//                                  copy an older release kept, taken over as it was found)
//   left 2c26b46b...               what the last patch left: a SHA-256, absent, or - (none yet)
//   history 1 GP2.EXE present 1300000 9f86d081...    an earlier original: its generation, its
//   history 2 BITMAPS/cpithi.pcx absent              name then, and its size and SHA-256 (its
//                                                    copy: name + ".before-vantorel.<generation>")
//                                                    or absent; any number of these lines
//   end
//
// Anything else (a line out of order, an unknown key, a number that does not parse, a file named
// twice, text after the end) makes the whole record damaged: patch and restore refuse it with the
// line and the reason, and guess nothing. The record is written whole: a temporary file, flushed
// to the disk, renamed over the old one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/DurableFiles.h"
#include "platform/Result.h"

namespace vantorel {

inline constexpr const char* kOriginalSuffix = ".before-vantorel";
inline constexpr const char* kOriginalsRecordName = "vantorel-originals.txt";

// The kept original of a game file: the same name followed by ".before-vantorel", beside it.
std::filesystem::path OriginalOf(const std::filesystem::path& file);

// What KeepOriginal did.
struct KeepReport {
  enum class Kept {
    kAlready,  // an original was kept before and the file is what the last patch left: nothing to do
    kCopy,     // a checked copy was kept; `placedBy` says how it got its name
    kAbsent,   // the file does not exist: written down as absent, so that restore removes it again
    kEarlier,  // a copy an older release kept (without a record) taken over as the original
  };
  Kept kept = Kept::kAlready;
  PlacedBy placedBy = PlacedBy::kLink;
  std::filesystem::path file;  // the game file
  std::filesystem::path copy;  // its kept original (for Copy, Earlier and Already when present)
  // When the file was no longer what the last patch left: the earlier original's generation,
  // and its copy's new name (empty when it had been absent). 0: no history was made.
  int historyGeneration = 0;
  std::filesystem::path historyCopy;

  // One line for the user about what was kept and how ("" for Already).
  std::string Describe() const;
};

// Before a patch writes `file` (gp2.exe, a cockpit picture or its .bak, inside `gp2Folder`):
// keeps it as it is, unless its original is kept already and it is still what the last patch
// left. Also removes the folder's leftovers. On failure (its reason is for the user) nothing was
// kept and nothing is written to the game, and neither may the caller write `file`.
Result<KeepReport> KeepOriginal(const std::filesystem::path& gp2Folder, const std::filesystem::path& file);

// After a patch wrote `file` (or tried to): records what it left there. Fails, with the reason,
// when the record cannot be written; the next patch would then take the file for the user's.
Result<> RecordPatched(const std::filesystem::path& gp2Folder, const std::filesystem::path& file);

// Whether restore has anything to do or to say: a record with a kept original, a damaged record,
// or a copy an older release kept. Cheap: reads no game file. For enabling a menu item.
bool HasOriginals(const std::filesystem::path& gp2Folder);

enum class RestoreAction {
  kPutBack,         // the kept copy goes back in place of the file
  kRemove,          // the file did not exist before the first patch: it goes
  kAlreadyAsItWas,  // the file is as it was before the first patch: nothing to write
};

struct RestoreItem {
  std::filesystem::path file;  // the game file as found now (or where it will be recreated)
  std::filesystem::path copy;  // the kept copy (PutBack)
  RestoreAction action = RestoreAction::kPutBack;
  // The file is no longer what the last patch left in it (a new installation, a change by hand,
  // a patch that was stopped before it could record what it left): restore only with force.
  bool changedSinceLastPatch = false;
  // A copy an older release kept without a record: its size and content cannot be checked and
  // what the last patch left is not known. Restore only with force.
  bool unrecorded = false;
};

struct RestorePlan {
  std::vector<RestoreItem> items;              // in the order restore goes: gp2.exe, then the pictures
  std::vector<std::string> refusals;           // what stops restore, force or not; one line each
  std::vector<std::filesystem::path> history;  // earlier originals, left alone
  // Items that need force (changedSinceLastPatch or unrecorded).
  bool NeedsForce() const;
  bool Empty() const { return items.empty() && refusals.empty(); }
};

// What restore would do now, reading but changing nothing. Checks every kept copy (kind, size,
// SHA-256) and every game file.
RestorePlan PlanRestore(const std::filesystem::path& gp2Folder);

struct RestoreResult {
  std::vector<RestoreItem> done;    // put back, removed or already as it was, in order
  std::vector<std::string> errors;  // one line each
  // Restore did not start: the plan was refused, or needed force. Nothing was changed.
  bool refused = false;
  // Refused only because files changed since the last patch, or copies have no record: force
  // would put them back.
  bool needsForce = false;
  std::vector<std::filesystem::path> history;  // earlier originals, left alone
};

// Puts the game files back as the plan says, only when nothing refuses it and (for files that
// changed since the last patch or copies without a record) `force` is given; otherwise changes
// nothing and says why in `errors`. A write that fails stops restore and leaves the record and
// every kept copy, so that it can be run again.
RestoreResult RestoreOriginals(const std::filesystem::path& gp2Folder, bool force = false);

// The record as it stands, for showing what is kept (vantorel-cli status); reads no game file.
struct KeptOriginal {
  std::string file;  // the game file: gp2.exe, bitmaps/cpithi.pcx, ...
  std::string name;  // its name in the folder as found
  enum class Original { kNone, kAbsent, kPresent };
  Original original = Original::kNone;
  uint64_t size = 0;  // Present: the kept copy's size and SHA-256
  std::string sha256;
  std::string kept;            // Present: link, rename, copy or earlier
  std::string left;            // what the last patch left: a SHA-256, absent, or - (none yet)
  std::filesystem::path copy;  // Present: the kept copy
  int history = 0;             // earlier originals listed
};
struct OriginalsRecord {
  std::filesystem::path file;  // vantorel-originals.txt, there or not
  bool present = false;
  std::vector<KeptOriginal> files;  // in the record's order
};
// Reads the folder's record; a folder without one has a record without files. Fails, with the
// reason, for a record that cannot be read or is damaged.
Result<OriginalsRecord> ReadOriginalsRecord(const std::filesystem::path& gp2Folder);

// Removes the folder's leftovers (see above); returns those removed. Called by KeepOriginal and
// RestoreOriginals.
std::vector<std::filesystem::path> RemoveLeftovers(const std::filesystem::path& gp2Folder);

}  // namespace vantorel
