// The run lock, one run per machine at a time, and the temporary files of
// the stand-in, which a killed run leaves and the next run removes. They lie
// in the machine's folder, outside its drives, so that no file of a drive,
// whatever its name, is ever taken for one.
#ifndef STANDIN_RUN_LOCK_H
#define STANDIN_RUN_LOCK_H

#include <string>
#include <vector>

namespace standin {

// The temporary names of the registry's new files, beside them.
inline constexpr const char* kRegistryTemporaryPrefix = "registry.reg.~";
// The folder of the temporary copies (CopyFileA writes a copy there, then
// renames it into place), and their names in it.
inline constexpr const char* kTemporariesFolder = "temporaries";
inline constexpr const char* kCopyTemporaryPrefix = "copy~";

// Opens MACHINE/temporaries, made when missing. -1 with errno on failure.
int OpenTemporariesFolder();

// Takes the machine's run lock for the life of this program: one run per
// machine at a time. inheritedFd, when not -1, is a descriptor of the
// machine's folder whose lock the caller (./run.sh) already holds for this
// run. False, with a reason, when another run holds the machine.
bool TakeRunLock(int inheritedFd, std::string* error);

// Removes the temporary files that a killed run left on the machine: what
// MACHINE/temporaries holds, and the registry's. The run lock must be held.
// The names of the files removed, relative to the machine's folder.
std::vector<std::string> RemoveStaleTemporaries();

// True for the name of a temporary file of the registry's, of this version
// or an earlier one.
bool IsRegistryTemporaryName(const std::string& name);

}  // namespace standin

#endif  // STANDIN_RUN_LOCK_H
