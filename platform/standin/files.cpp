// File calls on the simulated machine's drives.
//
// A host file without its owner's write permission plays a file with the
// read-only attribute: it cannot be overwritten or deleted, and a copy of it
// is read-only too, as CopyFile copies attributes.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host_files.h"
#include "standin.h"

namespace standin {
namespace {

// Not in our windows.h.

// CreateDirectoryA leaves room for an 8.3 name below the new folder.
constexpr size_t kMaxDirectoryChars = MAX_PATH - 12 - 1;

enum class Kind { NoParent, Missing, File, Directory, Other };

struct Target {
    std::string host;
    Kind kind = Kind::Missing;
    bool readOnly = false;
    struct stat info {};
};

std::string ParentOf(const std::string& host) {
    const size_t slash = host.rfind('/');
    return slash == std::string::npos ? std::string(".") : host.substr(0, slash);
}

// Resolves a path and looks at what it names. False with the error set when
// the path itself is refused.
bool Locate(const char* windowsPath, Target* target) {
    DWORD error = ERROR_SUCCESS;
    if (!ResolvePath(windowsPath, &target->host, &error)) {
        SetLastError(error);
        return false;
    }
    struct stat& info = target->info;
    if (lstat(target->host.c_str(), &info) != 0) {
        struct stat parent;
        const bool parentIsFolder =
            lstat(ParentOf(target->host).c_str(), &parent) == 0 && S_ISDIR(parent.st_mode);
        target->kind = parentIsFolder ? Kind::Missing : Kind::NoParent;
        return true;
    }
    if (S_ISDIR(info.st_mode))
        target->kind = Kind::Directory;
    else if (S_ISREG(info.st_mode))
        target->kind = Kind::File;
    else
        target->kind = Kind::Other;
    target->readOnly = (info.st_mode & S_IWUSR) == 0;
    return true;
}

DWORD ErrorFromErrno(int error, DWORD fallback) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ELOOP:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return fallback;
    }
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Length of the full Windows path that host names ("C:\..." <-> drive folder).
size_t WindowsLength(const std::string& host) {
    const std::string& root = MachineRoot();
    const size_t driveFolder =
        root.size() + (root.empty() || root.back() != '/' ? 1 : 0) + std::string("drives/C").size();
    if (host.size() <= driveFolder) return 3;
    return 2 + (host.size() - driveFolder);
}

// Copies source to a new temporary file beside destination, then renames it
// over destination: a reader sees the old file or the whole new one.
DWORD CopyContents(const Target& source, const std::string& destination) {
    const int in = open(source.host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return ErrorFromErrno(errno, ERROR_ACCESS_DENIED);
    struct stat sourceInfo;
    if (fstat(in, &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode)) {
        close(in);
        return ERROR_ACCESS_DENIED;
    }

    std::string temporary = ParentOf(destination) + "/~cpy" + std::to_string(getpid()) + "XXXXXX";
    const int out = mkostemp(&temporary[0], O_CLOEXEC);
    if (out < 0) {
        const int saved = errno;
        close(in);
        return ErrorFromErrno(saved, ERROR_ACCESS_DENIED);
    }

    DWORD error = ERROR_SUCCESS;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            error = ERROR_READ_FAULT;
            break;
        }
        if (!WriteAll(out, buffer, static_cast<size_t>(got))) {
            error = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
            if (error == ERROR_DISK_FULL) error = ERROR_HANDLE_DISK_FULL;
            break;
        }
    }
    if (error == ERROR_SUCCESS) {
        // The copy keeps the source's last write time and attributes.
        const struct timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
        futimens(out, times);
        fchmod(out, sourceInfo.st_mode & 0777);
        if (fsync(out) != 0) error = ERROR_WRITE_FAULT;
    }
    close(in);
    if (close(out) != 0 && error == ERROR_SUCCESS) error = ERROR_WRITE_FAULT;
    if (error == ERROR_SUCCESS && rename(temporary.c_str(), destination.c_str()) != 0)
        error = ErrorFromErrno(errno, ERROR_ACCESS_DENIED);
    if (error != ERROR_SUCCESS) unlink(temporary.c_str());
    return error;
}

}  // namespace
}  // namespace standin

using standin::Kind;
using standin::Target;

extern "C" {

BOOL WINAPI CopyFileA(LPCSTR existingFile, LPCSTR newFile, BOOL failIfExists) {
    Target source;
    if (!standin::Locate(existingFile, &source)) return FALSE;
    switch (source.kind) {
        case Kind::NoParent:
            return standin::Fail(ERROR_PATH_NOT_FOUND);
        case Kind::Missing:
            return standin::Fail(ERROR_FILE_NOT_FOUND);
        case Kind::Directory:
        case Kind::Other:
            return standin::Fail(ERROR_ACCESS_DENIED);
        case Kind::File:
            break;
    }

    Target destination;
    if (!standin::Locate(newFile, &destination)) return FALSE;
    switch (destination.kind) {
        case Kind::NoParent:
            return standin::Fail(ERROR_PATH_NOT_FOUND);
        case Kind::Missing:
            break;
        case Kind::Directory:
        case Kind::Other:
            return standin::Fail(ERROR_ACCESS_DENIED);
        case Kind::File:
            if (failIfExists) return standin::Fail(ERROR_FILE_EXISTS);
            // The source is open for reading, so it cannot be opened for writing.
            if (destination.info.st_dev == source.info.st_dev &&
                destination.info.st_ino == source.info.st_ino)
                return standin::Fail(ERROR_SHARING_VIOLATION);
            if (destination.readOnly) return standin::Fail(ERROR_ACCESS_DENIED);
            break;
    }

    const DWORD error = standin::CopyContents(source, destination.host);
    if (error != ERROR_SUCCESS) return standin::Fail(error);
    return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES /*security*/) {
    Target target;
    if (!standin::Locate(path, &target)) return FALSE;
    if (standin::WindowsLength(target.host) > standin::kMaxDirectoryChars)
        return standin::Fail(ERROR_FILENAME_EXCED_RANGE);
    switch (target.kind) {
        case Kind::NoParent:
            return standin::Fail(ERROR_PATH_NOT_FOUND);
        case Kind::File:
        case Kind::Directory:
        case Kind::Other:
            return standin::Fail(ERROR_ALREADY_EXISTS);
        case Kind::Missing:
            break;
    }
    if (mkdir(target.host.c_str(), 0755) != 0)
        return standin::Fail(standin::ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
    return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR path) {
    Target target;
    if (!standin::Locate(path, &target)) return FALSE;
    switch (target.kind) {
        case Kind::NoParent:
            return standin::Fail(ERROR_PATH_NOT_FOUND);
        case Kind::Missing:
            return standin::Fail(ERROR_FILE_NOT_FOUND);
        case Kind::Directory:
            return standin::Fail(ERROR_ACCESS_DENIED);
        case Kind::File:
        case Kind::Other:
            if (target.readOnly) return standin::Fail(ERROR_ACCESS_DENIED);
            break;
    }
    if (unlink(target.host.c_str()) != 0) {
        const DWORD error = errno == ENOENT ? ERROR_FILE_NOT_FOUND
                                            : standin::ErrorFromErrno(errno, ERROR_ACCESS_DENIED);
        return standin::Fail(error);
    }
    return TRUE;
}

}  // extern "C"
