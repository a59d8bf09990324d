// The machine's folder on the host, reached only through descriptors.
//
// Every path of a machine is opened beneath the machine's folder, one
// descriptor at a time, without following a symbolic link and without a gap
// between looking at an entry and using it: whatever is planted in the folder
// or swapped in while a program runs, nothing outside it is read or written.
//
// The folder carries a mark, written when the machine is made, so that only
// a machine is ever used, emptied or started over.
#ifndef STANDIN_MACHINE_FOLDER_H
#define STANDIN_MACHINE_FOLDER_H

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace standin {

// ---------------------------------------------------------------- descriptors

// An open descriptor, closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int Release();
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

// Opens relative ("drives/C", "registry.reg") beneath the folder of folderFd:
// no '..', no absolute path, no symbolic link anywhere on the way, the last
// component included. O_CLOEXEC and O_NOFOLLOW are always added. -1 with
// errno set on failure (ELOOP or EXDEV for a link or an escape).
int OpenBeneath(int folderFd, const std::string& relative, int flags, mode_t mode = 0);

// For the tests: take the component-by-component way even where the kernel
// offers openat2.
void UseComponentWalkForTesting(bool always);

// The machine's folder itself (MachineRoot()), read-only, as a directory.
// The host path leading to it is the user's choice and is followed.
Descriptor OpenMachineFolder();

// Opens a regular file beneath folderFd without blocking on what is not one
// (a FIFO, a device): such an entry, or a folder, fails with EINVAL (the
// reason in *why). O_NONBLOCK is dropped again once the file is known.
int OpenRegularFile(int folderFd, const std::string& relative, int flags, mode_t mode,
                    std::string* why);

// Opens one of the machine's own files (registry.reg, registry.lock, restart)
// as OpenRegularFile does. A failure other than a missing file is said once
// on standard error, with the file and the reason.
int OpenMachineFile(const char* name, int flags, mode_t mode = 0644);
// The same for the files of the machine in machineFolder (not this program's).
int OpenMachineFile(const std::string& machineFolder, const char* name, int flags, mode_t mode = 0644);

// Opens a lock file of the machine (registry.lock), made when missing, for
// flock: read and write when it may, else read only (flock needs no more).
// A failure is said once; -1 then.
int OpenMachineLockFile(const char* name);

// Writes contents as the machine's file name: a new file of a unique name in
// the machine's folder, fsync, renamed over name, fsync of the folder. A
// failure is said once, and the file is left as it was. *written, when
// given, is the new file's status.
bool ReplaceMachineFile(const char* name, const std::string& contents, struct stat* written = nullptr);

// A new file of a name no one else has, in the folder of folderFd: prefix,
// then random letters. Its name in *name; the descriptor is open for writing.
int CreateUniqueFile(int folderFd, const std::string& prefix, std::string* name);

// The names in the folder of fd, '.' and '..' left out.
bool ListFolder(int fd, std::vector<std::string>* names);

// Says a failure of the machine once on standard error: the same text twice
// is said the first time only.
void ReportMachineFailure(const std::string& message);

// ---------------------------------------------------------------- the folder

// The mark of a machine's folder, and the entries a machine consists of.
inline constexpr const char* kMachineMarkName = "quorvane-machine";
inline constexpr const char* kMachineMarkText = "A simulated Windows NT 4.0 machine of the Quorvane setup.\n";
inline constexpr const char* kRegistryTemporaryPrefix = "registry.reg.~";
// Temporary copies carry a ':' no Windows name can hold, so that a file of
// the simulated drives is never taken for one.
inline constexpr const char* kCopyTemporaryPrefix = "~cpy:";

enum class FolderState {
    Missing,  // nothing at that path
    Empty,    // an empty folder
    Machine,  // a folder with the mark
    Other,    // anything else: never used, never emptied
};

// What the host path holds. For Other, *why says what it is. A machine made
// before machines carried the mark (only a machine's entries, a REGEDIT4
// registry file and its drives) gets the mark now and is a Machine.
FolderState ExamineFolder(const std::string& hostFolder, std::string* why);

// Writes the mark into the empty folder being made a machine.
bool WriteMachineMark(int folderFd, std::string* error);

// Removes what a machine consists of from hostFolder, which must hold a
// machine and nothing else; the folder itself stays, empty. Links are removed,
// never followed. False, with a reason and nothing removed, when the folder
// holds an entry that is not a machine's.
bool EmptyMachineFolder(const std::string& hostFolder, std::string* error);

// Removes the entries a machine consists of from the folder of folderFd,
// and only those: what a machine being made got before it failed.
bool RemoveMachineEntries(int folderFd, std::string* error);

// Takes the machine's run lock for the life of this program: one run per
// machine at a time. inheritedFd, when not -1, is a descriptor of the
// machine's folder whose lock the caller (./run.sh) already holds for this
// run. False, with a reason, when another run holds the machine.
bool TakeRunLock(int inheritedFd, std::string* error);

// Removes the temporary files that a killed run left on the machine: copies
// in any folder of the drives, and the registry's. The run lock must be held.
// The names of the files removed, relative to the machine's folder.
std::vector<std::string> RemoveStaleTemporaries();

// True for the name of a temporary file of the stand-in.
bool IsTemporaryName(const std::string& name);

}  // namespace standin

#endif  // STANDIN_MACHINE_FOLDER_H
