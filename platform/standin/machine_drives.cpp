// The drives of a machine being made: see machine_drives.h.
#include "machine_drives.h"

#include "ascii.h"
#include "code_page.h"
#include "machine_folder.h"
#include "message_text.h"
#include "name_case.h"
#include "standin.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace standin {
namespace {

bool Refuse(std::string* error, const std::string& reason) {
    *error = reason;
    return false;
}

bool CopyHostFile(int sourceFolderFd, const std::string& name, const std::string& shown, int targetFd,
              std::string* error) {
    const Descriptor in(openat(sourceFolderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!in.valid() || fstat(in.get(), &info) != 0)
        return Refuse(error, "cannot read " + shown + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return Refuse(error, shown + " is no longer a regular file");
    const Descriptor out(OpenBeneath(targetFd, name, O_WRONLY | O_CREAT | O_EXCL, 0644));
    if (!out.valid()) return Refuse(error, "cannot write " + name + ": " + std::strerror(errno));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = read(in.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Refuse(error, "cannot read " + shown + ": " + std::strerror(errno));
        if (got == 0) return true;
        if (!WriteAll(out.get(), buffer, static_cast<size_t>(got)))
            return Refuse(error, "cannot write " + name + ": " + std::strerror(errno));
    }
}

// The copy's own target, which a tree that holds it (through a bind mount,
// or one the checks before could not see) would copy into itself.
struct Target {
    dev_t device;
    ino_t inode;
};

bool CopyFolder(int sourceFd, const std::string& shown, int targetFd, int depth, const Target& target,
                TreeCounts* counts, std::string* error) {
    struct stat self;
    if (fstat(sourceFd, &self) == 0 && self.st_dev == target.device && self.st_ino == target.inode)
        return Refuse(error, Abridged(shown) + " is the drive being made: the tree holds the machine's folder");
    if (depth > kMaxFolderDepth) return Refuse(error, Abridged(shown) + ": folders nested too deep");
    std::vector<std::string> names;
    if (!ListFolder(sourceFd, &names)) return Refuse(error, "cannot read " + shown + ": " + std::strerror(errno));
    for (const std::string& name : names) {
        const std::string path = shown + "/" + name;
        struct stat info;
        if (fstatat(sourceFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return Refuse(error, "cannot read " + path + ": " + std::strerror(errno));
        if (S_ISDIR(info.st_mode)) {
            // Refused before it is made: what the copy makes, the removal can walk.
            if (depth + 1 > kMaxFolderDepth) return Refuse(error, Abridged(path) + ": folders nested too deep");
            const Descriptor inner(openat(sourceFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!inner.valid()) return Refuse(error, "cannot read " + path + ": " + std::strerror(errno));
            // The copy starts in an empty folder: each name is new there.
            if (mkdirat(targetFd, name.c_str(), 0755) != 0)
                return Refuse(error, "cannot create " + name + ": " + std::strerror(errno));
            const Descriptor made(OpenBeneath(targetFd, name, O_RDONLY | O_DIRECTORY));
            if (!made.valid()) return Refuse(error, "cannot open " + name + ": " + std::strerror(errno));
            if (!CopyFolder(inner.get(), path, made.get(), depth + 1, target, counts, error)) return false;
            ++counts->folders;
        } else if (S_ISREG(info.st_mode)) {
            if (!CopyHostFile(sourceFd, name, path, targetFd, error)) return false;
            ++counts->files;
        } else {
            ++counts->leftOut;
        }
    }
    return true;
}

}  // namespace

std::string DrivePathOf(const std::string& windowsPath) {
    std::string result = "drives/" + std::string(1, UpperAscii(windowsPath.at(0)));
    std::string component;
    for (size_t i = 2; i <= windowsPath.size(); ++i) {
        if (i == windowsPath.size() || windowsPath[i] == '\\') {
            if (!component.empty()) result += "/" + component;
            component.clear();
        } else {
            component += windowsPath[i];
        }
    }
    return result;
}

bool IsPlainWindowsPath(const std::string& path) {
    if (path.size() < 3 || Utf16Units(path) >= MAX_PATH || path[1] != ':' || path[2] != '\\') return false;
    const char drive = UpperAscii(path[0]);
    if (drive < 'A' || drive > 'Z') return false;
    std::string name;
    for (size_t i = 3; i <= path.size(); ++i) {
        const char c = i < path.size() ? path[i] : '\\';
        if (c != '\\') {
            if (static_cast<unsigned char>(c) < 0x20 || std::string_view("/:*?\"<>|").find(c) != std::string_view::npos)
                return false;
            name += c;
            continue;
        }
        if (name == "." || name == ".." || (name.empty() && i != path.size())) return false;
        name.clear();
    }
    return true;
}

std::string FindIgnoringCase(int folderFd, const std::string& name) {
    struct stat info;
    if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return name;
    std::vector<std::string> names;
    if (!ListFolder(folderFd, &names)) return "";
    for (const std::string& each : names)
        if (NamesMatch(each, name)) return each;
    return "";
}

bool MakeFolders(int folderFd, const std::string& relative, Descriptor* last, std::string* error) {
    Descriptor current;
    int at = folderFd;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        std::string name = relative.substr(start, end - start);
        start = end + 1;
        const std::string found = FindIgnoringCase(at, name);
        if (!found.empty())
            name = found;
        else if (mkdirat(at, name.c_str(), 0755) != 0 && errno != EEXIST)
            return Refuse(error, "cannot create " + relative + ": " + std::strerror(errno));
        Descriptor next(OpenBeneath(at, name, O_RDONLY | O_DIRECTORY));
        if (!next.valid()) return Refuse(error, "cannot open " + relative + ": " + std::strerror(errno));
        current = std::move(next);
        at = current.get();
    }
    *last = std::move(current);
    return true;
}

bool WriteNewFile(int folderFd, const std::string& name, const std::string& bytes, std::string* error) {
    const Descriptor file(OpenBeneath(folderFd, name, O_WRONLY | O_CREAT | O_EXCL, 0644));
    const bool failing = IsFailing(("write " + name).c_str());
    if (file.valid() && !failing && WriteAll(file.get(), bytes.data(), bytes.size())) return true;
    if (failing) errno = ENOSPC;
    return Refuse(error, "cannot write " + name + ": " + std::strerror(errno));
}

bool CopyTree(const std::string& source, int targetFd, TreeCounts* counts, std::string* error) {
    const Descriptor folder(open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return Refuse(error, "cannot read " + source + ": " + std::strerror(errno));
    struct stat info;
    if (fstat(targetFd, &info) != 0) return Refuse(error, std::string("cannot read the drive: ") + std::strerror(errno));
    return CopyFolder(folder.get(), source, targetFd, 0, Target{info.st_dev, info.st_ino}, counts, error);
}

}  // namespace standin
