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

#include "host_files.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace standin {

// ---------------------------------------------------------------- the machine's files

// The machine's folder itself (MachineRoot()), read-only, as a directory.
// The host path leading to it is the user's choice and is followed.
Descriptor OpenMachineFolder();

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
    Missing,          // nothing at that path
    Empty,            // an empty folder
    Machine,          // a folder with the mark
    UnmarkedMachine,  // a machine made before machines carried the mark: only
                      // a machine's entries, a REGEDIT4 registry file and its drives
    Other,            // anything else: never used, never emptied
};

// What the host path holds, found without changing anything there. For
// Other, *why says what it is.
FolderState ExamineFolder(const std::string& hostFolder, std::string* why);

// Whether hostFolder holds a machine a program may use; one made before
// machines carried the mark gets it now, the only change. False, with the
// reason in *why, for anything else.
bool AdoptMachineFolder(const std::string& hostFolder, std::string* why);

// Writes the mark into the empty folder being made a machine.
bool WriteMachineMark(int folderFd, std::string* error);

// Removes what a machine consists of from hostFolder, which must hold a
// machine and nothing else; the folder itself stays, empty. Links are removed,
// never followed. False, with a reason and nothing removed, when the folder
// holds an entry that is not a machine's.
bool EmptyMachineFolder(const std::string& hostFolder, std::string* error);

// True when hostFolder holds a machine and nothing else; else *error says
// what else it holds.
bool HoldsOnlyAMachine(const std::string& hostFolder, std::string* error);

// A new machine is made beside the folder it is for, and takes its place
// only when complete, so that a machine that cannot be made leaves the folder
// as it was. The folder beside is ".NAME.new~" and six letters, in the folder
// that holds NAME (made when missing); its host path in *made.
bool MakeFolderBeside(const std::string& hostFolder, std::string* made, std::string* error);

// Puts the complete machine in made (from MakeFolderBeside) in hostFolder's
// place in one step: renamed to it when hostFolder is missing, else exchanged
// with what is there, an empty folder or a machine, which is then removed.
// False, with made as it was, when the step cannot be taken. A failure to
// remove the old machine afterwards leaves it in made, and says so in
// *leftBehind; the new machine is in place all the same.
bool PutMachineInPlace(const std::string& made, const std::string& hostFolder, std::string* leftBehind,
                       std::string* error);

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
