// File calls on the simulated machine's drives.
//
// A host file without its owner's write permission plays a file with the
// read-only attribute: it cannot be overwritten or deleted, and a copy of it
// is read-only too, as CopyFile copies attributes. Each drive is a volume of
// its own: a file moves between drives only as a copy.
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
    MachinePath path;
    Kind kind = Kind::Missing;
    bool readOnly = false;
    struct stat info {};
};

// Resolves a path and looks at what it names. False with the error set when
// the path itself is refused.
bool Locate(const char* windowsPath, Target* target) {
    DWORD error = ERROR_SUCCESS;
    if (!OpenMachinePath(windowsPath, &target->path, &error)) {
        SetLastError(error);
        return false;
    }
    if (!target->path.folder.valid()) {
        target->kind = Kind::NoParent;
        return true;
    }
    struct stat& info = target->info;
    if (fstatat(target->path.folder.get(), target->path.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        target->kind = Kind::Missing;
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

// Copies source to a new temporary file of the machine's (run_lock.h), then
// renames it over destination: a reader sees the old file or the whole new one.
DWORD CopyContents(const Target& source, const MachinePath& destination) {
    std::string why;
    const Descriptor in(OpenRegularFile(source.path.folder.get(), source.path.name, O_RDONLY, 0, &why));
    if (!in.valid()) {
        if (errno == ELOOP || errno == EINVAL || errno == EMLINK)
            ReportMachineFailure("refused " + source.path.host + ": " + why);
        return ErrorFromErrno(errno, ERROR_ACCESS_DENIED);
    }
    struct stat sourceInfo;
    if (fstat(in.get(), &sourceInfo) != 0) return ERROR_ACCESS_DENIED;

    const int folder = destination.folder.get();
    const Descriptor temporaries(OpenTemporariesFolder());
    std::string temporary;
    const Descriptor out(temporaries.valid() ? CreateUniqueFile(temporaries.get(), kCopyTemporaryPrefix, &temporary)
                                             : -1);
    if (!out.valid()) return ErrorFromErrno(errno, ERROR_ACCESS_DENIED);

    DWORD error = ERROR_SUCCESS;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = read(in.get(), buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            error = ERROR_READ_FAULT;
            break;
        }
        if (!WriteAll(out.get(), buffer, static_cast<size_t>(got))) {
            error = ErrorFromErrno(errno, ERROR_WRITE_FAULT);
            if (error == ERROR_DISK_FULL) error = ERROR_HANDLE_DISK_FULL;
            break;
        }
    }
    if (error == ERROR_SUCCESS) {
        // The copy keeps the source's last write time and attributes.
        const struct timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
        futimens(out.get(), times);
        fchmod(out.get(), sourceInfo.st_mode & 0777);
        if (fsync(out.get()) != 0) error = ERROR_WRITE_FAULT;
    }
    if (error == ERROR_SUCCESS &&
        renameat(temporaries.get(), temporary.c_str(), folder, destination.name.c_str()) != 0)
        error = ErrorFromErrno(errno, ERROR_ACCESS_DENIED);
    if (error != ERROR_SUCCESS) unlinkat(temporaries.get(), temporary.c_str(), 0);
    return error;
}

// A copy cut short (kCopyCutShort): the first half of the source written
// straight over the destination, as a copy leaves it when the disk fills or
// the diskette is taken out mid-way.
DWORD CopyHalf(const Target& source, const MachinePath& destination) {
    std::string why;
    const Descriptor in(OpenRegularFile(source.path.folder.get(), source.path.name, O_RDONLY, 0, &why));
    const Descriptor out(OpenRegularFile(destination.folder.get(), destination.name,
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644, &why));
    if (!in.valid() || !out.valid()) return ErrorFromErrno(errno, ERROR_ACCESS_DENIED);
    std::string half(static_cast<size_t>(source.info.st_size / 2), '\0');
    size_t got = 0;
    while (got < half.size()) {
        const ssize_t read = pread(in.get(), &half[got], half.size() - got, static_cast<off_t>(got));
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) break;
        got += static_cast<size_t>(read);
    }
    WriteAll(out.get(), half.data(), got);
    return ERROR_DISK_FULL;
}

bool SameFile(const Target& a, const Target& b) {
    return a.info.st_dev == b.info.st_dev && a.info.st_ino == b.info.st_ino;
}

// Makes a rename last: the folders that changed, synced.
void SyncFolders(const MachinePath& from, const MachinePath& to) {
    fsync(to.folder.get());
    if (from.folder.get() != to.folder.get()) fsync(from.folder.get());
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
    if (destination.kind != Kind::NoParent && standin::WriteRefusedToUser(destination.path))
        return standin::Fail(ERROR_ACCESS_DENIED);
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
            if (standin::SameFile(source, destination)) return standin::Fail(ERROR_SHARING_VIOLATION);
            if (destination.readOnly) return standin::Fail(ERROR_ACCESS_DENIED);
            break;
    }

    const DWORD error = standin::IsFailing(standin::kCopyCutShort) ? standin::CopyHalf(source, destination.path)
                                                                    : standin::CopyContents(source, destination.path);
    if (error != ERROR_SUCCESS) return standin::Fail(error);
    return TRUE;
}

// Renames within a drive. Across drives only with MOVEFILE_COPY_ALLOWED, as
// a copy and a deletion. The stand-in keeps no renames pending a restart, so
// MOVEFILE_DELAY_UNTIL_REBOOT is refused.
BOOL WINAPI MoveFileExA(LPCSTR existingFile, LPCSTR newFile, DWORD flags) {
    const DWORD known = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
    if ((flags & ~known) || !newFile) return standin::Fail(ERROR_INVALID_PARAMETER);
    const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;

    Target source;
    if (!standin::Locate(existingFile, &source)) return FALSE;
    switch (source.kind) {
        case Kind::NoParent:
            return standin::Fail(ERROR_PATH_NOT_FOUND);
        case Kind::Missing:
            return standin::Fail(ERROR_FILE_NOT_FOUND);
        case Kind::Other:
            return standin::Fail(ERROR_ACCESS_DENIED);
        case Kind::Directory:
            // A drive's root is no folder that can move.
            if (source.path.windowsLength <= 3) return standin::Fail(ERROR_ACCESS_DENIED);
            break;
        case Kind::File:
            break;
    }

    Target destination;
    if (!standin::Locate(newFile, &destination)) return FALSE;
    if (destination.kind == Kind::NoParent) return standin::Fail(ERROR_PATH_NOT_FOUND);
    if (standin::WriteRefusedToUser(source.path) || standin::WriteRefusedToUser(destination.path))
        return standin::Fail(ERROR_ACCESS_DENIED);
    if (source.path.drive != destination.path.drive) {
        if (!(flags & MOVEFILE_COPY_ALLOWED) || source.kind != Kind::File)
            return standin::Fail(ERROR_NOT_SAME_DEVICE);
        return CopyFileA(existingFile, newFile, !replace) && DeleteFileA(existingFile);
    }
    switch (destination.kind) {
        case Kind::NoParent:
        case Kind::Missing:
            break;
        case Kind::File:
        case Kind::Directory:
        case Kind::Other:
            // A move onto itself changes nothing.
            if (standin::SameFile(source, destination)) return TRUE;
            if (!replace) return standin::Fail(ERROR_ALREADY_EXISTS);
            if (destination.kind != Kind::File || source.kind == Kind::Directory || destination.readOnly)
                return standin::Fail(ERROR_ACCESS_DENIED);
            break;
    }

    if (renameat(source.path.folder.get(), source.path.name.c_str(), destination.path.folder.get(),
                 destination.path.name.c_str()) != 0)
        return standin::Fail(standin::ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
    standin::SyncFolders(source.path, destination.path);
    return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES /*security*/) {
    Target target;
    if (!standin::Locate(path, &target)) return FALSE;
    if (target.path.windowsLength > standin::kMaxDirectoryChars)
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
    if (standin::WriteRefusedToUser(target.path)) return standin::Fail(ERROR_ACCESS_DENIED);
    if (mkdirat(target.path.folder.get(), target.path.name.c_str(), 0755) != 0)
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
            if (target.readOnly || standin::WriteRefusedToUser(target.path))
                return standin::Fail(ERROR_ACCESS_DENIED);
            break;
    }
    if (unlinkat(target.path.folder.get(), target.path.name.c_str(), 0) != 0) {
        const DWORD error = errno == ENOENT ? ERROR_FILE_NOT_FOUND
                                            : standin::ErrorFromErrno(errno, ERROR_ACCESS_DENIED);
        return standin::Fail(error);
    }
    return TRUE;
}

DWORD WINAPI GetFileAttributesA(LPCSTR path) {
    Target target;
    if (!standin::Locate(path, &target)) return INVALID_FILE_ATTRIBUTES;
    switch (target.kind) {
        case Kind::NoParent:
            standin::Fail(ERROR_PATH_NOT_FOUND);
            return INVALID_FILE_ATTRIBUTES;
        case Kind::Missing:
            standin::Fail(ERROR_FILE_NOT_FOUND);
            return INVALID_FILE_ATTRIBUTES;
        case Kind::Directory:
            return FILE_ATTRIBUTE_DIRECTORY;
        case Kind::File:
        case Kind::Other:
            break;
    }
    // The host keeps no hidden or system attribute. A file that a program
    // made or changed carries the archive attribute on Windows, as under Wine.
    return target.readOnly ? FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_ARCHIVE;
}

// Only the read-only attribute is kept: as the owner's write permission of
// the host file. A folder keeps none, as Explorer shows it.
BOOL WINAPI SetFileAttributesA(LPCSTR path, DWORD attributes) {
    Target target;
    if (!standin::Locate(path, &target)) return FALSE;
    switch (target.kind) {
        case Kind::NoParent:
            return standin::Fail(ERROR_PATH_NOT_FOUND);
        case Kind::Missing:
            return standin::Fail(ERROR_FILE_NOT_FOUND);
        case Kind::Other:
            return standin::Fail(ERROR_ACCESS_DENIED);
        case Kind::Directory:
        case Kind::File:
            break;
    }
    if (standin::WriteRefusedToUser(target.path)) return standin::Fail(ERROR_ACCESS_DENIED);
    if (target.kind == Kind::Directory) return TRUE;
    const mode_t mode = target.info.st_mode & 07777;
    const mode_t wanted = (attributes & FILE_ATTRIBUTE_READONLY) ? mode & ~static_cast<mode_t>(0222) : mode | S_IWUSR;
    if (wanted == mode) return TRUE;
    // Changed through the file itself, opened without following a link.
    std::string why;
    const standin::Descriptor file(
        standin::OpenRegularFile(target.path.folder.get(), target.path.name, O_RDONLY, 0, &why));
    if (!file.valid() || fchmod(file.get(), wanted) != 0)
        return standin::Fail(standin::ErrorFromErrno(errno, ERROR_ACCESS_DENIED));
    return TRUE;
}

}  // extern "C"
