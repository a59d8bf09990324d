// The run lock, one run per machine at a time, and the temporary files of
// the stand-in, which a killed run leaves and the next run removes.
#ifndef STANDIN_RUN_LOCK_H
#define STANDIN_RUN_LOCK_H

#include <string>
#include <vector>

namespace standin {

// The temporary names of the registry's new files and of copies.
inline constexpr const char* kRegistryTemporaryPrefix = "registry.reg.~";
// Temporary copies carry a ':' no Windows name can hold, so that a file of
// the simulated drives is never taken for one.
inline constexpr const char* kCopyTemporaryPrefix = "~cpy:";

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
// True for the name of a temporary file of the registry's, of this version
// or an earlier one.
bool IsRegistryTemporaryName(const std::string& name);

}  // namespace standin

#endif  // STANDIN_RUN_LOCK_H
