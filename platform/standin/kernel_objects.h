// The kernel objects a program holds besides its token: named mutexes, seen
// by every program on the same machine, and folders opened with CreateFileA.
#ifndef STANDIN_KERNEL_OBJECTS_H
#define STANDIN_KERNEL_OBJECTS_H

#include <windows.h>

namespace standin {

// The machine's file on whose bytes the holders of named mutexes keep their
// locks: one byte a name.
inline constexpr const char* kNamedObjectsName = "named-objects.lock";

// The folders opened and not yet closed: each is a fault of the program
// at its end (a mutex may be held on purpose until then).
size_t OpenFolderCount();

// Closes a handle of CreateMutexA or CreateFileA. False when the handle is
// none of theirs.
bool CloseKernelObject(HANDLE object);

}  // namespace standin

#endif  // STANDIN_KERNEL_OBJECTS_H
