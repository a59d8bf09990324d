// The versions of the files of the machine's drives: see file_versions.h.
#include "file_versions.h"

#include "host_files.h"
#include "implied_files.h"
#include "registry_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace standin {
namespace {

int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

bool SameVersion(const FileVersion& a, const FileVersion& b) {
    return a.folder == b.folder && a.inode == b.inode && a.size == b.size && a.modified == b.modified &&
           a.changed == b.changed;
}

bool VersionFromStatus(const struct stat& info, FileVersion* version) {
    *version = FileVersion();
    version->inode = static_cast<uint64_t>(info.st_ino);
    if (S_ISDIR(info.st_mode)) {
        version->folder = true;
        return true;
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return false;
    version->size = static_cast<uintmax_t>(info.st_size);
    version->modified = Nanoseconds(info.st_mtim);
    version->changed = Nanoseconds(info.st_ctim);
    version->readOnly = (info.st_mode & S_IWUSR) == 0;
    return true;
}

bool ReadFileVersion(int folderFd, const std::string& name, bool hash, const std::string& shown,
                     FileVersion* version, std::string* error) {
    error->clear();
    struct stat info;
    if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) *error = "cannot read " + shown + ": " + std::strerror(errno);
        return false;
    }
    if (!VersionFromStatus(info, version)) return false;
    return version->folder || ReadFileContents(folderFd, name, hash, shown, version, error);
}

bool ReadFileContents(int folderFd, const std::string& name, bool hash, const std::string& shown,
                      FileVersion* version, std::string* error) {
    error->clear();
    // A placeholder is small: a larger file's head is not even read.
    const size_t headSize = version->size <= kLargestPlaceholder ? kLargestPlaceholder + 1 : 0;
    hash = hash && version->size <= kLargestHashedFile;
    if (!hash && headSize == 0) return true;
    std::string why;
    const Descriptor file(OpenRegularFile(folderFd, name, O_RDONLY, 0, &why));
    if (!file.valid()) {
        if (errno != ENOENT) *error = "cannot read " + shown + ": " + why;
        return false;
    }
    journal::ContentHash sum;
    std::string head;
    char buffer[64 * 1024];
    uintmax_t size = 0;
    for (;;) {
        const ssize_t got = read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = "cannot read " + shown + ": " + std::strerror(errno);
            return false;
        }
        if (got == 0) break;
        if (head.size() < headSize) head.append(buffer, std::min(static_cast<size_t>(got), headSize - head.size()));
        size += static_cast<uintmax_t>(got);
        if (!hash) {
            if (head.size() >= headSize) break;
            continue;
        }
        sum.Add(buffer, static_cast<size_t>(got));
    }
    if (hash) {
        version->hashed = true;
        version->hash = sum.Sum();
        version->size = size;
    }
    version->placeholder = IsPlaceholder(head);
    return true;
}

}  // namespace standin
