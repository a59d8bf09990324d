// The record of what changes on a machine while a run of it is recorded:
// MACHINE/run-record, for the run's report and the scenarios' comparison of
// the machine, which then read and compare only what changed.
//
// While the file is there:
//   - every change of the registry is appended to the journal, and
//     registry.reg is not written anew (registry_store.h): registry.reg and
//     the journal up to a mark are the registry as it was then, and the
//     journal after it holds the changes since;
//   - each registry call notes the keys it changed (made, or their values
//     set or deleted; their parents may have been made with them), and each
//     key it deleted with all below it;
//   - before a file or folder of the drives changes (a copy or a move over
//     it, a new folder, a deletion, its read-only attribute), the stand-in
//     notes what was at its path: its version (file_versions.h), or nothing.
//
// A note is one line, appended by one write after a line end of its own,
// and ending in "\t.", so that one a kill cut short stands apart and is left
// out: the change it came before was not made. A note made and its change
// not made (a failure, a kill) is read back as what was there still.
//
//   key\tSOFTWARE\Vendor
//   tree\tSYSTEM\ControlSet001\Services\zelvok
//   file\tF\t363\t0123456789abcdef\t2345\t1700000000000000000\t1700000000000000000\t0\tC/WINNT/SYSTEM32/DRIVERS/ZELVOK.SYS\t.
//
// A file's fields: its kind (F, P a placeholder, D a folder, - nothing
// there), size, hash ("-" when not hashed), inode, modified and changed
// times, read-only (1 or 0), and its path below MACHINE/drives as the host
// spells it. Tabs, line ends and '%' in a name are written %09, %0A, %0D, %25.
#ifndef STANDIN_CHANGE_RECORD_H
#define STANDIN_CHANGE_RECORD_H

#include "file_versions.h"
#include "registry_store.h"
#include "registry_tree.h"

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct MachinePath;

namespace record {

inline constexpr const char* kRecordName = "run-record";

// ---------------------------------------------------------------- noting

// Whether the run of the machine (MachineRoot()) is recorded now.
bool Recording();

// The keys a registry call changed, before the change goes to disk.
void NoteRegistryChanges(const registry::Changes& changes);

// Before a change at path, by the stand-in's calls or by a tool beside them
// (a scenario's own steps): what is there now. NoteTree notes a folder and
// everything below it; NoteMove a file or folder about to move to `to`, and
// every path it will take there.
void NoteFile(const MachinePath& path);
void NoteTree(const MachinePath& path);
void NoteMove(const MachinePath& from, const MachinePath& to);

// ---------------------------------------------------------------- reading

// A moment of a recorded run: how far the journal and the record went then.
struct Mark {
    RegistryMark registry;
    uint64_t recordInode = 0;
    uint64_t recordSize = 0;
};

// One line of text, and back. False for a text that is no mark.
std::string MarkText(const Mark& mark);
bool ParseMark(const std::string& text, Mark* mark);

// Begins to record the run of the machine (MachineRoot()): makes
// MACHINE/run-record. One that is there is kept, or with fresh started
// over; *began says whether this call made it. False, with *error.
bool Begin(bool fresh, bool* began, std::string* error);

// Where the record and the journal stand now, read under the registry's
// lock. False, with *error, when the run is not recorded or the registry
// cannot be read.
bool TakeMark(Mark* mark, std::string* error);

// Ends the record: MACHINE/run-record goes, and registry.reg is written
// anew with the journal in it where a change would have written it so
// (registry_store.h, FoldJournal).
void End();

// What changed since a mark, as the notes say: each once, in the order
// first noted.
struct FileNote {
    std::string path;    // below MACHINE/drives, '/' between names: "C/WINNT"
    bool exists = false;  // something of the machine was there
    FileVersion before;   // what was there, when it exists
};
struct Since {
    std::vector<std::vector<std::string>> keys;   // changed, each with its parents
    std::vector<std::vector<std::string>> trees;  // deleted with all below them
    std::vector<FileNote> files;                  // the first note of each path since the mark
};

// False, with *error, when the record cannot be read or is not the one
// the mark was taken in.
bool ReadSince(const Mark& mark, Since* since, std::string* error);

// Names may hold any byte but '/' (or '\' in a key's path) and NUL: tabs,
// line ends and '%' are escaped.
std::string Escape(const std::string& name);
std::string Unescape(const std::string& text);

}  // namespace record
}  // namespace standin

#endif  // STANDIN_CHANGE_RECORD_H
