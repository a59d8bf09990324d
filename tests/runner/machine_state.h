// The whole of a machine as the scenarios see it: every key and value of
// HKEY_LOCAL_MACHINE and every folder and file of its drives. The step
// snapshot records it, expect-machine compares the machine with what the
// scenario said since, and PutBack returns a machine to a snapshot, so that
// many scenarios can be played on one machine.
#ifndef RUNNER_MACHINE_STATE_H
#define RUNNER_MACHINE_STATE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class Machine;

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
};

// Reads a Windows path of the machine whole. False when it cannot.
using ReadMachineFile = std::function<bool(const std::string& path, std::string* bytes)>;

class MachineState {
public:
    std::map<std::string, KeyState> keys;    // by folded path; the root is ""
    std::map<std::string, FileState> files;  // by folded path; drive roots are not listed

    // A key's path with the links on its way followed: on Windows,
    // SYSTEM\CurrentControlSet stands for SYSTEM\ControlSet001.
    std::string ResolveKey(const std::string& path) const;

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
};

// A Windows path as the states keep it: backslashes, none doubled, none at
// the end but for a drive's root.
std::string NormalPath(const std::string& path);

// Each difference between the machine as expected and as read, one line
// each: at most `shown` of them, and their number in *count.
std::vector<std::string> Differences(const MachineState& expected, const MachineState& actual,
                                     const ReadMachineFile& read, size_t shown, size_t* count);

// Puts the machine back as the snapshot found it: keys, values, folders and
// files that came are removed, those that went or changed are written back,
// and each file takes back its read-only attribute.
// The snapshot must have been taken with the files' bytes; a larger file
// that changed cannot be put back. Then reads the machine again and fails
// unless it is as the snapshot says. A file written back takes its new time
// of last write into the snapshot. False, with the reason, on any failure.
bool PutBack(Machine* machine, MachineState* snapshot, std::string* error);

#endif  // RUNNER_MACHINE_STATE_H
