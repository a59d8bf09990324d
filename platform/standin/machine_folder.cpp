// The machine's folder and its own files, reached only through descriptors:
// see machine_folder.h.
#include "machine_folder.h"

#include "standin.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace standin {
namespace {

std::string InFolder(const std::string& root, const std::string& relative) {
    return root + (root.empty() || root.back() != '/' ? "/" : "") + relative;
}

std::string InMachine(const std::string& relative) { return InFolder(MachineRoot(), relative); }

}  // namespace

Descriptor OpenMachineFolder() {
    return Descriptor(open(MachineRoot().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

int OpenMachineFile(const char* name, int flags, mode_t mode) {
    return OpenMachineFile(MachineRoot(), name, flags, mode);
}

int OpenMachineFile(const std::string& machineFolder, const char* name, int flags, mode_t mode) {
    const Descriptor folder(open(machineFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        const int saved = errno;
        ReportMachineFailure("cannot open the machine's folder " + machineFolder + ": " + std::strerror(saved));
        errno = saved;
        return -1;
    }
    std::string why;
    const int fd = OpenRegularFile(folder.get(), name, flags, mode, &why);
    if (fd < 0 && errno != ENOENT) {
        const int saved = errno;
        ReportMachineFailure("cannot open " + InFolder(machineFolder, name) + ": " + why);
        errno = saved;
    }
    return fd;
}

int OpenMachineLockFile(const char* name) {
    Descriptor folder = OpenMachineFolder();
    std::string why;
    int fd = -1;
    if (folder.valid()) {
        fd = OpenRegularFile(folder.get(), name, O_RDWR | O_CREAT, 0644, &why);
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
            fd = OpenRegularFile(folder.get(), name, O_RDONLY, 0, &why);
    } else {
        why = std::strerror(errno);
    }
    if (fd < 0) ReportMachineFailure("cannot open " + InMachine(name) + ": " + why);
    return fd;
}

bool ReplaceMachineFile(const char* name, const std::string& contents, struct stat* written) {
    const Descriptor folder = OpenMachineFolder();
    std::string temporary;
    Descriptor file(folder.valid() ? CreateUniqueFile(folder.get(), std::string(name) + ".~", &temporary) : -1);
    if (!file.valid()) {
        ReportMachineFailure("cannot write " + InMachine(name) + ": cannot make a new file in " +
                             MachineRoot() + ": " + std::strerror(errno));
        return false;
    }
    const bool complete = WriteAll(file.get(), contents.data(), contents.size()) && fsync(file.get()) == 0 &&
                          (!written || fstat(file.get(), written) == 0);
    const int closed = close(file.Release());
    if (!complete || closed != 0 || renameat(folder.get(), temporary.c_str(), folder.get(), name) != 0) {
        ReportMachineFailure("cannot write " + InMachine(name) + ": " + std::strerror(errno));
        unlinkat(folder.get(), temporary.c_str(), 0);
        return false;
    }
    // Some file systems cannot sync a folder.
    if (fsync(folder.get()) != 0 && errno != EINVAL) {
        ReportMachineFailure("cannot write " + InMachine(name) + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

void ReportMachineFailure(const std::string& message) {
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard<std::mutex> lock(mutex);
    if (!said.insert(message).second) return;
    std::fprintf(stderr, "setup stand-in: %s\n", message.c_str());
    std::fflush(stderr);
}

}  // namespace standin
