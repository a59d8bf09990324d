// Access to the host's files through descriptors: see host_files.h.
#include "host_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace standin {
namespace {

bool g_alwaysWalkComponents = false;
// What a read of unknown length asks for first, and grows by at least.
constexpr size_t kReadChunk = 64 * 1024;

std::string Describe(int error) {
    switch (error) {
        case ELOOP:
        case EXDEV:
            return "it is, or lies behind, a symbolic link, which the simulated machine never follows";
        default:
            return std::strerror(error);
    }
}

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

// O_PATH with O_NOFOLLOW opens a link itself: that is a link met, too.
int RefuseLink(int fd, int flags) {
    if (fd < 0 || !(flags & O_PATH)) return fd;
    struct stat info;
    if (fstat(fd, &info) == 0 && !S_ISLNK(info.st_mode)) return fd;
    close(fd);
    errno = ELOOP;
    return -1;
}

int OpenWithOpenat2(int folderFd, const std::string& relative, int flags, mode_t mode) {
    struct open_how how;
    std::memset(&how, 0, sizeof how);
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
        fd = syscall(SYS_openat2, folderFd, relative.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    return static_cast<int>(fd);
}

// Where openat2 is missing: one name at a time, none of them a link.
int OpenComponentWise(int folderFd, const std::string& relative, int flags, mode_t mode) {
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
        const size_t slash = relative.find('/', start);
        names.push_back(relative.substr(start, slash == std::string::npos ? slash : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    for (const std::string& name : names) {
        if (name.empty() || name == "." || name == "..") {
            errno = EXDEV;
            return -1;
        }
    }
    Descriptor current;
    int at = folderFd;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        const int next = RefuseLink(
            openat(at, names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), O_PATH);
        if (next < 0) {
            // A link where a folder is expected reports ENOTDIR: say what it is.
            struct stat info;
            if (errno == ENOTDIR && fstatat(at, names[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(info.st_mode))
                errno = ELOOP;
            return -1;
        }
        current.Reset(next);
        at = next;
    }
    int fd;
    do {
        fd = openat(at, names.back().c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

// ---------------------------------------------------------------- descriptors

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
}

int Descriptor::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void Descriptor::Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
}

void UseComponentWalkForTesting(bool always) { g_alwaysWalkComponents = always; }

int OpenBeneath(int folderFd, const std::string& relative, int flags, mode_t mode) {
    if (relative.empty() || relative[0] == '/') {
        errno = EXDEV;
        return -1;
    }
    flags |= O_CLOEXEC | O_NOFOLLOW;
    static bool openat2Missing = false;
    int fd = -1;
    if (!g_alwaysWalkComponents && !openat2Missing) {
        fd = OpenWithOpenat2(folderFd, relative, flags, mode);
        if (fd < 0 && errno == ENOSYS) openat2Missing = true;
    }
    if (g_alwaysWalkComponents || openat2Missing) fd = OpenComponentWise(folderFd, relative, flags, mode);
    // A link where a folder is asked for fails as no folder: say it is a link.
    struct stat info;
    if (fd < 0 && errno == ENOTDIR && fstatat(folderFd, relative.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode))
        errno = ELOOP;
    return RefuseLink(fd, flags);
}

int OpenRegularFile(int folderFd, const std::string& relative, int flags, mode_t mode,
                    std::string* why) {
    // Looked at first, so that a device is not even opened; the open itself
    // does not block, for what is swapped in meanwhile.
    const size_t slash = relative.rfind('/');
    Descriptor parent;
    int at = folderFd;
    std::string name = relative;
    if (slash != std::string::npos) {
        parent.Reset(OpenBeneath(folderFd, relative.substr(0, slash), O_PATH | O_DIRECTORY));
        if (!parent.valid()) {
            const int saved = errno;
            *why = Describe(saved);
            errno = saved;
            return -1;
        }
        at = parent.get();
        name = relative.substr(slash + 1);
    }
    struct stat info;
    const bool exists = fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        const bool link = S_ISLNK(info.st_mode);
        *why = link ? Describe(ELOOP) : "it is " + KindOf(info.st_mode) + ", not a regular file";
        errno = link ? ELOOP : EINVAL;
        return -1;
    }
    // Refused before the open, which may create or append.
    if (exists && !IsOnlyLink(info, why)) return -1;
    const int fd = OpenBeneath(at, name, flags | O_NONBLOCK, mode);
    if (fd < 0) {
        const int saved = errno;
        *why = Describe(saved);
        if (saved == ENXIO) *why = "it is not a regular file";
        errno = saved == ENXIO ? EINVAL : saved;
        return -1;
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = "it is " + KindOf(info.st_mode) + ", not a regular file";
        close(fd);
        errno = EINVAL;
        return -1;
    }
    // A link made between the look and the open.
    if (!IsOnlyLink(info, why)) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool IsOnlyLink(const struct stat& info, std::string* why) {
    if (!S_ISREG(info.st_mode) || info.st_nlink <= 1) return true;
    *why = "it has " + std::to_string(info.st_nlink) +
           " hard links, and a file of the simulated machine has one: another of its names may stand outside";
    errno = EMLINK;
    return false;
}

int CreateUniqueFile(int folderFd, const std::string& prefix, std::string* name) {
    static std::mutex mutex;  // copies and registry writes may come from two threads
    static std::mt19937_64 generator(std::random_device{}());
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = prefix;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (int i = 0; i < 10; ++i) candidate += kLetters[generator() % (sizeof kLetters - 1)];
        }
        const int fd = OpenBeneath(folderFd, candidate, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            *name = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

bool IsWithin(int folderFd, int outerFd) {
    struct stat outer, at;
    if (fstat(outerFd, &outer) != 0) return false;
    Descriptor current(fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    // Deeper than any path the host can name: the walk ends before.
    for (int level = 0; level < 4096 && current.valid() && fstat(current.get(), &at) == 0; ++level) {
        if (at.st_dev == outer.st_dev && at.st_ino == outer.st_ino) return true;
        Descriptor parent(openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat up;
        if (!parent.valid() || fstat(parent.get(), &up) != 0 || (up.st_dev == at.st_dev && up.st_ino == at.st_ino))
            return false;  // the root
        current = std::move(parent);
    }
    return false;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool ReadAll(int fd, std::string* bytes, size_t limit) {
    bytes->clear();
    size_t expected = kReadChunk;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        expected = static_cast<size_t>(info.st_size);
    size_t done = 0;
    for (;;) {
        if (done == bytes->size()) {
            // Room for what is expected (then as much again as was read, up
            // to the limit), and a byte more that meets the end or shows the
            // limit passed.
            const size_t grow = std::min(std::max(expected, done), limit - std::min(limit, done));
            bytes->resize(done + grow + 1);
            expected = 0;
        }
        const ssize_t got = read(fd, bytes->data() + done, bytes->size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) break;
        if (got > 0) done += static_cast<size_t>(got);
        if (got < 0 || done > limit) {
            const int saved = got < 0 ? errno : EFBIG;
            bytes->clear();
            errno = saved;
            return false;
        }
    }
    bytes->resize(done);
    return true;
}

bool ReadHostFile(const std::string& path, std::string* bytes, size_t limit) {
    bytes->clear();
    // Not blocking on a FIFO: only a regular file is read.
    const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info;
    if (!file.valid() || fstat(file.get(), &info) != 0) return false;
    if (!S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    fcntl(file.get(), F_SETFL, fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    return ReadAll(file.get(), bytes, limit);
}

bool ListFolder(int fd, std::vector<std::string>* names) {
    const int listFd = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return false;
    DIR* dir = fdopendir(listFd);
    if (!dir) {
        close(listFd);
        return false;
    }
    names->clear();
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names->push_back(name);
    }
    closedir(dir);
    return true;
}

}  // namespace standin
