// Named mutexes and opened folders.
//
// A named mutex lives while some program of the machine holds a handle to
// it. Each handle is an open description of the machine's named-objects file
// holding a shared lock (an open file description lock) on the name's byte:
// a program that can take that byte exclusively is the first, and makes the
// mutex; any other opens the existing one. The lock goes with the handle, or
// with the program. Ownership (WaitForSingleObject, ReleaseMutex) is not
// simulated: the setup only asks whether the mutex was there.
#include "kernel_objects.h"

#include "ascii.h"
#include "machine_folder.h"
#include "standin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace standin {
namespace {

enum class ObjectKind { Mutex, Folder };

struct Object {
    ObjectKind kind;
    int lockFd;  // a named mutex's hold, else -1
};

std::mutex g_objectsMutex;
std::map<uintptr_t, Object> g_objects;
// Far from the token's handles (shutdown.cpp), and a multiple of four.
uintptr_t g_nextHandle = 0x40000000;

HANDLE NewObject(ObjectKind kind, int lockFd) {
    std::lock_guard<std::mutex> lock(g_objectsMutex);
    const uintptr_t handle = g_nextHandle;
    g_nextHandle += 4;
    g_objects[handle] = Object{kind, lockFd};
    return reinterpret_cast<HANDLE>(handle);
}

// The byte of a name in the named-objects file: its FNV-1a hash, below 2^40.
// Names are matched with regard to case, as Windows matches object names.
off_t ByteOfName(const std::string& name) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return static_cast<off_t>(hash & ((uint64_t{1} << 40) - 1));
}

bool LockByte(int fd, off_t byte, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Holds the name's byte for a new handle: *existed tells whether another
// handle held it already. -1 when the machine's file cannot be used.
int HoldName(const std::string& name, bool* existed) {
    const int fd = OpenMachineLockFile(kNamedObjectsName);
    if (fd < 0) return -1;
    const off_t byte = ByteOfName(name);
    *existed = !LockByte(fd, byte, F_WRLCK);
    // Shared from now on, so that later handles see the mutex.
    if (!LockByte(fd, byte, F_RDLCK)) {
        close(fd);
        return -1;
    }
    return fd;
}

// A name's namespace: Windows NT 4.0 knows none, so a backslash names a
// folder of objects that does not exist; later systems take "Global\" and
// "Local\" (one session is simulated, so Local is this one).
bool AcceptedName(const char* name) {
    const char* backslash = std::strchr(name, '\\');
    if (!backslash) return true;
    if (!IsPosing(kPose64BitWindows)) return false;
    const std::string prefix(name, static_cast<size_t>(backslash - name));
    return (EqualsIgnoringCase(prefix, "Global") || EqualsIgnoringCase(prefix, "Local")) &&
           !std::strchr(backslash + 1, '\\');
}

}  // namespace

size_t OpenFolderCount() {
    std::lock_guard<std::mutex> lock(g_objectsMutex);
    size_t count = 0;
    for (const auto& object : g_objects) count += object.second.kind == ObjectKind::Folder ? 1 : 0;
    return count;
}

bool CloseKernelObject(HANDLE object) {
    std::lock_guard<std::mutex> lock(g_objectsMutex);
    const auto found = g_objects.find(reinterpret_cast<uintptr_t>(object));
    if (found == g_objects.end()) return false;
    if (found->second.lockFd >= 0) close(found->second.lockFd);
    g_objects.erase(found);
    return true;
}

}  // namespace standin

using standin::ObjectKind;

extern "C" {

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES /*security*/, BOOL /*initialOwner*/, LPCSTR name) {
    if (!name) {
        SetLastError(ERROR_SUCCESS);
        return standin::NewObject(ObjectKind::Mutex, -1);
    }
    if (std::strlen(name) >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    if (!standin::AcceptedName(name)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    // As for a name that a program of another account holds.
    if (standin::IsFailing("CreateMutexA")) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    bool existed = false;
    const int fd = standin::HoldName(name, &existed);
    if (fd < 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return standin::NewObject(ObjectKind::Mutex, fd);
}

// Opens an existing folder, with FILE_FLAG_BACKUP_SEMANTICS, as a program
// does to ask for its rights on it. Files are not opened by the stand-in.
HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD /*shareMode*/, LPSECURITY_ATTRIBUTES /*security*/,
                          DWORD disposition, DWORD flags, HANDLE /*templateFile*/) {
    // As for a folder whose security refuses the user what is asked.
    if (standin::IsFailing("CreateFileA")) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return INVALID_HANDLE_VALUE;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return INVALID_HANDLE_VALUE;
    }
    // A folder opens only for backup semantics; it always exists here.
    if (!(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (disposition != OPEN_EXISTING) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return INVALID_HANDLE_VALUE;
    }
    constexpr DWORD kWriting = FILE_ADD_FILE | 0x0004 /* FILE_ADD_SUBDIRECTORY */ | 0x0040 /* FILE_DELETE_CHILD */ |
                               GENERIC_WRITE | 0x10000000 /* GENERIC_ALL */;
    standin::MachinePath machinePath;
    DWORD error = ERROR_SUCCESS;
    if (!standin::OpenMachinePath(path, &machinePath, &error)) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    if ((access & kWriting) && standin::WriteRefusedToUser(machinePath)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return standin::NewObject(ObjectKind::Folder, -1);
}

}  // extern "C"
