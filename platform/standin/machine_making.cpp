// A machine's folder told, made, put in place and emptied: see machine_making.h.
#include "machine_making.h"

#include "kernel_objects.h"
#include "machine_folder.h"
#include "message_text.h"
#include "program_end.h"
#include "run_lock.h"
#include "standin.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace standin {
namespace {

// The machine's own entries; anything else in its folder is not a machine's.
constexpr const char* kMachineEntries[] = {
    kMachineMarkName, "registry.reg", "registry.journal", "registry.lock", "restart", "session-end", "drives",
    "reports", kNamedObjectsName, kTemporariesFolder, kProgramEndName,
    "registry.reg.tmp",  // the temporary name of earlier versions
};

bool IsMachineEntry(const std::string& name) {
    for (const char* entry : kMachineEntries)
        if (name == entry) return true;
    return IsRegistryTemporaryName(name);
}

bool Failed(std::string* error, const std::string& reason) {
    *error = reason;
    return false;
}

// Removes name from the folder of folderFd, a folder with all it holds;
// depth is name's, counted as kMaxFolderDepth counts. A link is removed
// itself; nothing is followed.
bool RemoveEntry(int folderFd, const std::string& name, int depth, std::string* error) {
    struct stat info;
    if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || Failed(error, name + ": " + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) {
        if (depth > kMaxFolderDepth) return Failed(error, name + ": folders nested too deep");
        Descriptor folder(OpenBeneath(folderFd, name, O_RDONLY | O_DIRECTORY));
        std::vector<std::string> names;
        if (folder.valid() && ListFolder(folder.get(), &names)) {
            for (const std::string& inner : names)
                if (!RemoveEntry(folder.get(), inner, depth + 1, error)) return false;
        }
        if (unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) == 0) return true;
        // Swapped for a link or a file meanwhile: that goes, not what it names.
        if (errno == ENOTDIR && unlinkat(folderFd, name.c_str(), 0) == 0) return true;
        return Failed(error, name + ": " + std::strerror(errno));
    }
    if (unlinkat(folderFd, name.c_str(), 0) == 0 || errno == ENOENT) return true;
    return Failed(error, name + ": " + std::strerror(errno));
}

// Whether a folder without the mark is a machine made before machines were
// marked: only a machine's entries, a REGEDIT4 registry file and its drives.
bool IsUnmarkedMachine(int folderFd, const std::vector<std::string>& names) {
    bool registry = false, drives = false;
    for (const std::string& name : names) {
        if (!IsMachineEntry(name)) return false;
        registry |= name == "registry.reg";
        drives |= name == "drives";
    }
    if (!registry || !drives) return false;
    struct stat info;
    if (fstatat(folderFd, "drives", &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode))
        return false;
    std::string why;
    Descriptor file(OpenRegularFile(folderFd, "registry.reg", O_RDONLY, 0, &why));
    char header[8];
    return file.valid() && read(file.get(), header, sizeof header) == sizeof header &&
           std::memcmp(header, "REGEDIT4", sizeof header) == 0;
}

}  // namespace

FolderState ExamineFolder(const std::string& hostFolder, std::string* why) {
    struct stat info;
    if (lstat(hostFolder.c_str(), &info) != 0 && errno == ENOENT) return FolderState::Missing;
    const Descriptor folder(open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (!folder.valid()) {
        *why = errno == ENOTDIR ? Abridged(hostFolder) + " is not a folder"
                                : "cannot open " + Abridged(hostFolder) + ": " + std::strerror(errno);
        return FolderState::Other;
    }
    std::vector<std::string> names;
    if (!ListFolder(folder.get(), &names)) {
        *why = "cannot read " + Abridged(hostFolder) + ": " + std::strerror(errno);
        return FolderState::Other;
    }
    if (names.empty()) return FolderState::Empty;
    std::string mark;
    Descriptor markFile(OpenRegularFile(folder.get(), kMachineMarkName, O_RDONLY, 0, &mark));
    if (markFile.valid()) {
        char text[128];
        const ssize_t got = read(markFile.get(), text, sizeof text);
        if (got >= 0 && std::string(text, static_cast<size_t>(got)) == kMachineMarkText)
            return FolderState::Machine;
    }
    // A mark that is there but no mark: never taken for a machine's without one.
    struct stat markInfo;
    if (fstatat(folder.get(), kMachineMarkName, &markInfo, AT_SYMLINK_NOFOLLOW) == 0) {
        const std::string path = Abridged(hostFolder) + (hostFolder.back() == '/' ? "" : "/") + kMachineMarkName;
        if (S_ISREG(markInfo.st_mode) && markInfo.st_nlink > 1)
            *why = path + " has " + std::to_string(markInfo.st_nlink) +
                   " hard links, and a machine's files have one name each, so that nothing outside it is written "
                   "through them (cp -al makes such a copy; cp -a copies a machine)";
        else
            *why = path + " is not the mark of a machine's folder" + (markFile.valid() ? "" : ": " + mark);
        return FolderState::Other;
    }
    if (IsUnmarkedMachine(folder.get(), names)) return FolderState::UnmarkedMachine;
    *why = Abridged(hostFolder) + " is not a simulated machine: it has no " + kMachineMarkName +
           " file, and holds other files (" + names.front() + (names.size() > 1 ? ", ..." : "") + ")";
    return FolderState::Other;
}

bool AdoptMachineFolder(const std::string& hostFolder, std::string* why) {
    switch (ExamineFolder(hostFolder, why)) {
    case FolderState::Machine:
        return true;
    case FolderState::UnmarkedMachine: {
        const Descriptor folder(open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::string error = std::strerror(errno);
        if (folder.valid() && WriteMachineMark(folder.get(), &error)) return true;
        *why = Abridged(hostFolder) + " holds a machine without its mark, and " + error;
        return false;
    }
    case FolderState::Missing:
    case FolderState::Empty:
        *why = "no simulated machine at " + Abridged(hostFolder);
        return false;
    case FolderState::Other:
        break;
    }
    return false;
}

bool WriteMachineMark(int folderFd, std::string* error) {
    Descriptor mark(OpenBeneath(folderFd, kMachineMarkName, O_WRONLY | O_CREAT | O_EXCL, 0644));
    if (!mark.valid() || !WriteAll(mark.get(), kMachineMarkText, std::strlen(kMachineMarkText))) {
        *error = std::string("cannot write its ") + kMachineMarkName + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool HoldsOnlyAMachine(const std::string& hostFolder, std::string* error) {
    std::string why;
    const FolderState state = ExamineFolder(hostFolder, &why);
    if (state != FolderState::Machine && state != FolderState::UnmarkedMachine) {
        *error = why.empty() ? Abridged(hostFolder) + " holds no simulated machine" : why;
        return false;
    }
    const Descriptor folder(open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> names;
    if (!folder.valid() || !ListFolder(folder.get(), &names)) {
        *error = "cannot read " + Abridged(hostFolder) + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> foreign;
    for (const std::string& name : names)
        if (!IsMachineEntry(name)) foreign.push_back(name);
    if (foreign.empty()) return true;
    *error = Abridged(hostFolder) + " holds files that are not the machine's (" + foreign.front() +
             (foreign.size() > 1 ? ", ..." : "") + ")";
    return false;
}

bool EmptyMachineFolder(const std::string& hostFolder, std::string* error) {
    if (!HoldsOnlyAMachine(hostFolder, error)) {
        if (error->find("not the machine's") != std::string::npos) *error += "; nothing was removed";
        return false;
    }
    const Descriptor folder(open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid() && RemoveMachineEntries(folder.get(), error)) return true;
    if (!folder.valid()) *error = std::strerror(errno);
    *error = Abridged(hostFolder) + ": " + *error;
    return false;
}

namespace {

constexpr const char* kBesideSuffix = ".new~";
constexpr size_t kBesideLetters = 6;  // mkdtemp's

// The folder that holds hostFolder, and hostFolder's name in it.
void SplitFolder(const std::string& hostFolder, std::string* parent, std::string* name) {
    std::string path = hostFolder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    *parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// How old an empty folder beside must be to be taken for one left: one just
// made, before its making locked it, is not.
constexpr time_t kEmptyFolderAge = 60;

}  // namespace

std::vector<std::string> RemoveAbandonedBeside(const std::string& hostFolder) {
    std::vector<std::string> removed;
    std::string parent, name;
    SplitFolder(hostFolder, &parent, &name);
    const std::string prefix = "." + name + kBesideSuffix;
    const Descriptor folder(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> names;
    if (name.empty() || !folder.valid() || !ListFolder(folder.get(), &names)) return removed;
    for (const std::string& entry : names) {
        if (entry.size() != prefix.size() + kBesideLetters || entry.compare(0, prefix.size(), prefix) != 0) continue;
        // Never through a link; locked, so that a making under way keeps its folder.
        const Descriptor beside(OpenBeneath(folder.get(), entry, O_RDONLY | O_DIRECTORY));
        struct stat info;
        if (!beside.valid() || flock(beside.get(), LOCK_EX | LOCK_NB) != 0 || fstat(beside.get(), &info) != 0)
            continue;
        const std::string path = (parent == "/" ? "" : parent) + "/" + entry;
        std::vector<std::string> inside;
        if (!ListFolder(beside.get(), &inside)) continue;
        std::string why;
        const bool left = inside.empty() ? info.st_mtime + kEmptyFolderAge <= time(nullptr)
                                         : ExamineFolder(path, &why) == FolderState::Machine &&
                                               HoldsOnlyAMachine(path, &why) && RemoveMachineEntries(beside.get(), &why);
        if (left && unlinkat(folder.get(), entry.c_str(), AT_REMOVEDIR) == 0) removed.push_back(path);
    }
    return removed;
}

bool MakeFolderBeside(const std::string& hostFolder, std::string* made, std::string* error) {
    std::string parent, name;
    SplitFolder(hostFolder, &parent, &name);
    if (name.empty() || name == "." || name == ".." || name == "/") {
        *error = Abridged(hostFolder) + " cannot be a machine's folder: give a folder of its own";
        return false;
    }
    std::error_code code;
    std::filesystem::create_directories(parent, code);
    std::string pattern = (parent == "/" ? "" : parent) + "/." + name + kBesideSuffix + std::string(kBesideLetters, 'X');
    if (code || !mkdtemp(pattern.data())) {
        *error = "cannot make the new machine beside " + Abridged(hostFolder) + ", in " + Abridged(parent) + ": " +
                 (code ? code.message() : std::string(std::strerror(errno)));
        return false;
    }
    *made = pattern;
    return true;
}

namespace {

// Swaps the folders at two paths of one file system. A test can make the
// one-step exchange fail as a file system without it does.
bool ExchangeFolders(const std::string& a, const std::string& b) {
    if (IsFailing("RENAME_EXCHANGE")) {
        errno = EINVAL;
        return false;
    }
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace

bool PutMachineInPlace(const std::string& made, const std::string& hostFolder, std::string* leftBehind,
                       std::string* error) {
    leftBehind->clear();
    struct stat info;
    if (lstat(hostFolder.c_str(), &info) != 0 && errno == ENOENT) {
        // Never over a folder made there meanwhile, even an empty one.
        if (renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, hostFolder.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL || rename(made.c_str(), hostFolder.c_str()) != 0) {
            *error = "cannot put the new machine in " + Abridged(hostFolder) + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    if (!ExchangeFolders(made, hostFolder)) {
        if (errno != EINVAL && errno != ENOSYS) {
            *error = "cannot put the new machine in " + Abridged(hostFolder) + ": " + std::strerror(errno);
            return false;
        }
        // Without the exchange: the old one aside, the new one in; the old
        // one back when the second step fails.
        const std::string aside = made + ".old";
        if (rename(hostFolder.c_str(), aside.c_str()) != 0) {
            *error = "cannot put the new machine in " + Abridged(hostFolder) + ": " + std::strerror(errno);
            return false;
        }
        if (rename(made.c_str(), hostFolder.c_str()) != 0) {
            const int saved = errno;
            rename(aside.c_str(), hostFolder.c_str());
            *error = "cannot put the new machine in " + Abridged(hostFolder) + ": " + std::strerror(saved);
            return false;
        }
        if (rename(aside.c_str(), made.c_str()) != 0) {
            *leftBehind = "the old machine is left in " + aside + ": " + std::strerror(errno);
            return true;
        }
    }
    // made now holds what hostFolder held: nothing, or the old machine.
    std::string why;
    if (rmdir(made.c_str()) == 0 || (EmptyMachineFolder(made, &why) && rmdir(made.c_str()) == 0)) return true;
    *leftBehind = "the old machine is left in " + made + ": " + (why.empty() ? std::strerror(errno) : why);
    return true;
}

bool RemoveMachineEntries(int folderFd, std::string* error) {
    std::vector<std::string> names;
    if (!ListFolder(folderFd, &names)) return Failed(error, std::string("cannot read the folder: ") + std::strerror(errno));
    // The mark goes last: a removal cut short leaves a machine, not a stranger.
    for (const std::string& name : names) {
        if (name == kMachineMarkName || !IsMachineEntry(name)) continue;
        std::string why;
        // The machine's own folders lie above the drives' roots (drives/X is 0).
        if (!RemoveEntry(folderFd, name, -1, &why)) return Failed(error, "cannot remove " + why);
    }
    if (unlinkat(folderFd, kMachineMarkName, 0) != 0 && errno != ENOENT)
        return Failed(error, std::string("cannot remove ") + kMachineMarkName + ": " + std::strerror(errno));
    return true;
}

}  // namespace standin
