// A machine as the run's report and the scenarios compare it: keys and
// values of HKEY_LOCAL_MACHINE, folders and files of its drives. A state
// holds the whole machine (read at once), or reads the parts it is asked
// for from a MachineReader as they are needed: the keys and files a run
// changed, and those a scenario names. The step snapshot records the
// machine, and expect-machine compares it with what the scenario said since
// (put_back.h returns a machine to a snapshot); the report compares the
// machine before and after a run (run_report.h).
#ifndef TOOLS_MACHINE_STATE_H
#define TOOLS_MACHINE_STATE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// A file up to this size is kept by its bytes in a snapshot taken with them,
// and so can be put back; it is larger than the setup diskette.
inline constexpr uint64_t kKeptFileSize = 2u * 1024 * 1024;

// Names of keys, values and files match whatever the case of ASCII letters.
std::string FoldedName(const std::string& name);

struct ValueState {
    std::string name;
    uint32_t type = 0;
    std::string bytes;
};

struct KeyState {
    std::string path;        // below HKEY_LOCAL_MACHINE, as spelt; "" for the root
    std::string linkTarget;  // for a symbolic link, the key it stands for; "" for a key
    std::map<std::string, ValueState> values;  // by folded name
    std::vector<std::string> order;            // their folded names, in the key's own order

    // Sets a value; a new one comes last in the key's order.
    void Put(const ValueState& value);
    void Erase(const std::string& name);
};

// How a file is compared: by its size and time of last write (all a
// snapshot knows of most files), by its bytes (a file a scenario wrote or
// expects), or only as a file that is there.
enum class FileCheck { SizeAndTime, Bytes, Exists };

struct FileState {
    std::string path;  // a Windows path without a trailing backslash, as spelt: "C:\WINNT"
    bool folder = false;
    FileCheck check = FileCheck::SizeAndTime;
    uint64_t size = 0;
    int64_t time = 0;        // the last write, in the machine's own unit
    bool readOnly = false;   // the file's read-only attribute
    bool haveBytes = false;  // bytes holds the file; always so for FileCheck::Bytes
    std::string bytes;
    // How the run's report tells versions apart, where the machine says
    // (natively): its inode, the last change of its status, and a hash of
    // its bytes, which a file too large to hash lacks.
    uint64_t inode = 0;
    int64_t changed = 0;
    bool hashed = false;
    uint64_t hash = 0;
    bool placeholder = false;  // a placeholder of an import (the stand-in's implied_files.h)
};

// Where a state that reads as needed finds the machine it stands for.
class MachineReader {
public:
    virtual ~MachineReader() = default;
    // The key at path below HKEY_LOCAL_MACHINE, links not followed; false
    // when there is none.
    virtual bool ReadKey(const std::string& path, KeyState* key) = 0;
    // The names of its subkeys.
    virtual std::vector<std::string> SubkeyNames(const std::string& path) = 0;
    // The file or folder at a Windows path; false when there is none.
    virtual bool ReadFile(const std::string& path, FileState* file) = 0;
};

// Reads a Windows path of the machine whole. False when it cannot.
using ReadMachineFile = std::function<bool(const std::string& path, std::string* bytes)>;

class MachineState {
public:
    std::map<std::string, KeyState> keys;    // by folded path; the root is ""
    std::map<std::string, FileState> files;  // by folded path; drive roots are not listed

    // From now on what is not yet read is read from reader as it is needed
    // (each key with the keys above it, each file with its folders), and
    // what the steps said since is kept over it. Without: the state is whole.
    void ReadAsNeeded(MachineReader* reader);
    // The key or file at a path, and those above it, read unless already
    // known: read, said by a step, or taken by a deletion above them.
    void NeedKey(const std::string& path);
    void NeedFile(const std::string& path);
    // Every key and file read or said so far, there or not: folded paths.
    const std::set<std::string>& KnownKeys() const { return knownKeys_; }
    const std::set<std::string>& KnownFiles() const { return knownFiles_; }
    // Every key below path as the reader finds them (only when reading as needed).
    std::vector<std::string> KeysBelow(const std::string& path);

    // A key's path with the links on its way followed: on Windows,
    // SYSTEM\CurrentControlSet stands for SYSTEM\ControlSet001.
    std::string ResolveKey(const std::string& path);

    // What a scenario did or expects, applied to a snapshot. Keys and
    // folders come with their parents; deleting takes all below. A file
    // keeps its read-only attribute through SetFile; a new one is writable.
    void SetValue(const std::string& key, const ValueState& value);
    void DeleteValue(const std::string& key, const std::string& name);
    void MakeKey(const std::string& key);
    void DeleteKey(const std::string& key);
    void SetFile(const std::string& path, FileCheck check, const std::string& bytes);
    // A file not listed comes as FileCheck::Exists.
    void SetReadOnly(const std::string& path, bool readOnly);
    void MakeFolder(const std::string& path);
    void DeletePath(const std::string& path);
    void DeleteFolder(const std::string& path);  // only when a folder is there

    // Adds a file or folder read from the machine; the caller keeps paths unique.
    void AddRead(FileState file);

private:
    MachineReader* reader_ = nullptr;
    std::set<std::string> knownKeys_, knownFiles_;
    // Where a deletion took all below: below them nothing more is read.
    std::set<std::string> goneKeys_, goneFiles_;
};

// The key or folder that holds a path ("" for a key below the root or a
// drive's root, "C:").
std::string ParentPath(const std::string& path);

// The names of a path's keys or folders, empty ones left out.
std::vector<std::string> Components(const std::string& path);

// A key's path as a message shows it: "HKLM\SOFTWARE".
std::string ShownKey(const std::string& path);

// A Windows path as the states keep it: backslashes, none doubled, none at
// the end but for a drive's root.
std::string NormalPath(const std::string& path);

// Each difference between the machine as expected and as read, one line
// each: at most `shown` of them, and their number in *count.
std::vector<std::string> Differences(const MachineState& expected, const MachineState& actual,
                                     const ReadMachineFile& read, size_t shown, size_t* count);

#endif  // TOOLS_MACHINE_STATE_H
