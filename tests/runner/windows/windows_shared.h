// What the files of the Windows targets share: the text of a failed call,
// and the registry mirror that the machine reads its keys from.
#ifndef RUNNER_WINDOWS_SHARED_H
#define RUNNER_WINDOWS_SHARED_H

#include <windows.h>

#include <string>

class MachineState;

inline std::string ErrorText(const std::string& what, DWORD code) { return what + ": error " + std::to_string(code); }

// Every key and value of HKEY_LOCAL_MACHINE into state->keys, as the
// mirror (windows_registry.cpp) holds them after reading what changed since
// its last look. False, with the reason, when the registry cannot be opened.
bool ReadMirroredRegistry(MachineState* state, std::string* error);

#endif  // RUNNER_WINDOWS_SHARED_H
