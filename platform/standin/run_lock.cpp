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
namespace {

// A copy's temporary name of earlier versions: "~cpy", the pid, six letters.
constexpr const char* kOldCopyPrefix = "~cpy";
constexpr size_t kOldCopyRandomChars = 6;

bool IsAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsOldCopyName(const std::string& name) {
    const size_t prefix = std::strlen(kOldCopyPrefix);
    if (name.size() < prefix + 1 + kOldCopyRandomChars || name.compare(0, prefix, kOldCopyPrefix) != 0)
        return false;
    const size_t randomStart = name.size() - kOldCopyRandomChars;
    for (size_t i = prefix; i < randomStart; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    for (size_t i = randomStart; i < name.size(); ++i)
        if (!IsAlnum(name[i])) return false;
    return true;
}

bool IsCopyTemporaryName(const std::string& name) {
    return name.compare(0, std::strlen(kCopyTemporaryPrefix), kCopyTemporaryPrefix) == 0 ||
           IsOldCopyName(name);
}

// Removes the copies' temporary files below the folder of fd.
void RemoveCopyTemporaries(int fd, const std::string& relative, int depth,
                           std::vector<std::string>* removed) {
    std::vector<std::string> names;
    if (depth > kMaxFolderDepth || !ListFolder(fd, &names)) return;
    for (const std::string& name : names) {
        struct stat info;
        if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string path = relative + "/" + name;
        if (S_ISDIR(info.st_mode)) {
            Descriptor inner(OpenBeneath(fd, name, O_RDONLY | O_DIRECTORY));
            if (inner.valid()) RemoveCopyTemporaries(inner.get(), path, depth + 1, removed);
        } else if (S_ISREG(info.st_mode) && IsCopyTemporaryName(name) &&
                   unlinkat(fd, name.c_str(), 0) == 0) {
            removed->push_back(path);
        }
    }
}

}  // namespace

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
    Descriptor drives(OpenBeneath(folder.get(), "drives", O_RDONLY | O_DIRECTORY));
    if (drives.valid()) RemoveCopyTemporaries(drives.get(), "drives", -1, &removed);
    return removed;
}

bool IsTemporaryName(const std::string& name) {
    return IsCopyTemporaryName(name) || IsRegistryTemporaryName(name);
}

}  // namespace standin
