// The host's files on the simulated machine's behalf, reached through
// descriptors: opened beneath a folder without following a symbolic link and
// without blocking on what is not a regular file, listed, made with a unique
// name, and written whole.
#ifndef STANDIN_HOST_FILES_H
#define STANDIN_HOST_FILES_H

#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

namespace standin {

// An open descriptor, closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int Release();
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

// Opens relative ("drives/C", "registry.reg") beneath the folder of folderFd:
// no '..', no absolute path, no symbolic link anywhere on the way, the last
// component included. O_CLOEXEC and O_NOFOLLOW are always added. -1 with
// errno set on failure (ELOOP or EXDEV for a link or an escape).
int OpenBeneath(int folderFd, const std::string& relative, int flags, mode_t mode = 0);

// For the tests: take the component-by-component way even where the kernel
// offers openat2.
void UseComponentWalkForTesting(bool always);

// Opens a regular file beneath folderFd without blocking on what is not one
// (a FIFO, a device): such an entry, or a folder, fails with EINVAL (the
// reason in *why). O_NONBLOCK is dropped again once the file is known.
int OpenRegularFile(int folderFd, const std::string& relative, int flags, mode_t mode,
                    std::string* why);

// A new file of a name no one else has, in the folder of folderFd: prefix,
// then random letters. Its name in *name; the descriptor is open for writing.
int CreateUniqueFile(int folderFd, const std::string& prefix, std::string* name);

// The names in the folder of fd, '.' and '..' left out.
bool ListFolder(int fd, std::vector<std::string>* names);

// Writes all of data, through short writes and interruptions. False when the
// host refuses (errno says why).
inline bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace standin

#endif  // STANDIN_HOST_FILES_H
