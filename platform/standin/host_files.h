// The host's files on the simulated machine's behalf, reached through
// descriptors: opened beneath a folder without following a symbolic link and
// without blocking on what is not a regular file, listed, made with a unique
// name, written and read whole.
#ifndef STANDIN_HOST_FILES_H
#define STANDIN_HOST_FILES_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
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
// reason in *why). O_NONBLOCK is dropped again once the file is known. A file
// with more than one hard link fails with EMLINK (IsOnlyLink), before the
// open where it can be seen then.
int OpenRegularFile(int folderFd, const std::string& relative, int flags, mode_t mode,
                    std::string* why);

// True when the file of info (a regular file) has no name but the one it was
// found by. A second hard link may stand outside the machine's folder, so
// that writing or reading the machine's file would reach a file of the host:
// such a file is refused as a symbolic link is, with errno EMLINK and *why
// saying so. Anything but a regular file passes: its kind is refused apart.
bool IsOnlyLink(const struct stat& info, std::string* why);

// A new file of a name no one else has, in the folder of folderFd: prefix,
// then random letters. Its name in *name; the descriptor is open for writing.
int CreateUniqueFile(int folderFd, const std::string& prefix, std::string* name);

// Whether the folder of folderFd is the folder of outerFd or lies below it,
// told by device and inode on the way up to the root, whatever names led
// there (links, bind mounts).
bool IsWithin(int folderFd, int outerFd);

// The names in the folder of fd, '.' and '..' left out.
bool ListFolder(int fd, std::vector<std::string>* names);

// Writes all of data, through short writes and interruptions. False when the
// host refuses (errno says why).
bool WriteAll(int fd, const char* data, size_t size);

// Reads fd from where it stands to its end, through short reads and
// interruptions, into *bytes. False, with *bytes empty, when the host refuses
// (errno says why) or when there are more than limit bytes (errno EFBIG).
bool ReadAll(int fd, std::string* bytes, size_t limit = SIZE_MAX);

// Reads the whole regular file at a host path, followed as the host follows
// it: for the files of a tool or test, never for a machine's (those are
// opened beneath its folder). False as ReadAll is; a folder is EISDIR, any
// other kind of file EINVAL, and is not waited for.
bool ReadHostFile(const std::string& path, std::string* bytes, size_t limit = SIZE_MAX);

}  // namespace standin

#endif  // STANDIN_HOST_FILES_H
