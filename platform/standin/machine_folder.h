// The machine's folder on the host and its own files, reached only through
// descriptors.
//
// Every path of a machine is opened beneath the machine's folder, one
// descriptor at a time, without following a symbolic link and without a gap
// between looking at an entry and using it: whatever is planted in the folder
// or swapped in while a program runs, nothing outside it is read or written.
#ifndef STANDIN_MACHINE_FOLDER_H
#define STANDIN_MACHINE_FOLDER_H

#include "host_files.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace standin {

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

// Windows paths hold at most 130 names: a folder deeper than this below a
// drive's root (drives/X, depth 0) is no machine's. The copy of a tree into
// a drive, the removal of a machine and the tools' scan of its drives all
// count so, so that what one takes the others can walk.
inline constexpr int kMaxFolderDepth = 160;

}  // namespace standin

#endif  // STANDIN_MACHINE_FOLDER_H
