// The run lock and the stand-in's temporary files: see run_lock.h.
#include "run_lock.h"

#include "machine_folder.h"
#include "standin.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace standin {
bool IsRegistryTemporaryName(const std::string& name) {
    return name == "registry.reg.tmp" ||
           name.compare(0, std::strlen(kRegistryTemporaryPrefix), kRegistryTemporaryPrefix) == 0;
}

bool TakeRunLock(int inheritedFd, std::string* error) {
    static Descriptor held;  // for the life of the program: the lock goes with it
    Descriptor folder = OpenMachineFolder();
    if (!folder.valid()) {
        *error = "cannot open " + MachineRoot() + ": " + std::strerror(errno);
        return false;
    }
    int lockFd = folder.get();
    if (inheritedFd >= 0) {
        struct stat mine, given;
        if (fstat(folder.get(), &mine) != 0 || fstat(inheritedFd, &given) != 0 ||
            mine.st_dev != given.st_dev || mine.st_ino != given.st_ino) {
            *error = "descriptor " + std::to_string(inheritedFd) + " is not the folder " + MachineRoot();
            return false;
        }
        // The caller's lock is on this very open folder: taking it again holds.
        lockFd = inheritedFd;
    }
    if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        *error = errno == EWOULDBLOCK
                     ? "the simulated machine in " + MachineRoot() + " is in use by another run"
                     : "cannot lock " + MachineRoot() + ": " + std::strerror(errno);
        return false;
    }
    if (lockFd == folder.get()) held = std::move(folder);
    return true;
}

std::vector<std::string> RemoveStaleTemporaries() {
    std::vector<std::string> removed;
    Descriptor folder = OpenMachineFolder();
    if (!folder.valid()) return removed;
    // Registry writers of other programs hold this lock while theirs exists.
    Descriptor registryLock(OpenMachineFile("registry.lock", O_RDONLY | O_CREAT));
    if (registryLock.valid() && flock(registryLock.get(), LOCK_EX) == 0) {
        std::vector<std::string> names;
        if (ListFolder(folder.get(), &names)) {
            for (const std::string& name : names) {
                struct stat info;
                if (IsRegistryTemporaryName(name) &&
                    fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                    !S_ISDIR(info.st_mode) && unlinkat(folder.get(), name.c_str(), 0) == 0)
                    removed.push_back(name);
            }
        }
    }
    // Everything in the temporaries' folder is a temporary: links go themselves.
    Descriptor temporaries(OpenBeneath(folder.get(), kTemporariesFolder, O_RDONLY | O_DIRECTORY));
    std::vector<std::string> names;
    if (temporaries.valid() && ListFolder(temporaries.get(), &names)) {
        for (const std::string& name : names) {
            struct stat info;
            if (fstatat(temporaries.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode) &&
                unlinkat(temporaries.get(), name.c_str(), 0) == 0)
                removed.push_back(std::string(kTemporariesFolder) + "/" + name);
        }
    }
    return removed;
}

int OpenTemporariesFolder() {
    const Descriptor folder = OpenMachineFolder();
    if (!folder.valid()) return -1;
    if (mkdirat(folder.get(), kTemporariesFolder, 0755) != 0 && errno != EEXIST) return -1;
    return OpenBeneath(folder.get(), kTemporariesFolder, O_RDONLY | O_DIRECTORY);
}

}  // namespace standin
