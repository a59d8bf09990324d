// The files the tools write for their user: see host_output.h.
#include "host_output.h"

#include "host_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

bool Refuse(std::string* why, const std::string& reason) {
    *why = reason;
    return false;
}

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

}  // namespace

bool ReplaceHostFile(const std::string& destination, const std::string& text, int insideFd,
                     const std::string& insideName, std::string* why) {
    const size_t slash = destination.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : destination.substr(0, slash);
    const std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
    const std::string cannot = "cannot write " + destination + ": ";
    if (name.empty() || name == "." || name == "..") return Refuse(why, cannot + "it names a folder, not a file");
    const standin::Descriptor folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.valid()) return Refuse(why, cannot + std::strerror(errno));
    if (insideFd >= 0 && standin::IsWithin(folderFd.get(), insideFd))
        return Refuse(why, destination + " is inside the machine's folder " + insideName +
                               ": what the tools write for you goes outside it");
    struct stat info;
    const bool exists = fstatat(folderFd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return Refuse(why, cannot + std::strerror(errno));
    if (exists && S_ISLNK(info.st_mode)) {
        char target[4096];
        const ssize_t length = readlinkat(folderFd.get(), name.c_str(), target, sizeof target - 1);
        const std::string named = length > 0 ? std::string(target, static_cast<size_t>(length)) : "";
        return Refuse(why, destination + " is a symbolic link" + (named.empty() ? "" : " to " + named) +
                               ", which is not followed: give the file itself, or a new name");
    }
    if (exists && !S_ISREG(info.st_mode))
        return Refuse(why, destination + " is " + KindOf(info.st_mode) + ", not a regular file");

    // The new file takes the mode of the one it replaces, else the one a new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    const mode_t mode = exists ? (info.st_mode & 07777) : (0666 & ~mask);
    std::string temporary;
    standin::Descriptor file(standin::CreateUniqueFile(folderFd.get(), ".export~", &temporary));
    if (!file.valid()) return Refuse(why, cannot + "cannot make a new file beside it: " + std::strerror(errno));
    int failure = 0;
    if (!standin::WriteAll(file.get(), text.data(), text.size()) || fchmod(file.get(), mode) != 0 ||
        fsync(file.get()) != 0)
        failure = errno ? errno : EIO;
    if (close(file.Release()) != 0 && !failure) failure = errno;
    if (!failure && renameat(folderFd.get(), temporary.c_str(), folderFd.get(), name.c_str()) != 0) failure = errno;
    if (failure) {
        unlinkat(folderFd.get(), temporary.c_str(), 0);
        return Refuse(why, cannot + std::strerror(failure));
    }
    // Some file systems cannot sync a folder.
    if (fsync(folderFd.get()) != 0 && errno != EINVAL) return Refuse(why, cannot + std::strerror(errno));
    return true;
}
