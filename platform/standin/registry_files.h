// The machine's registry files, for the tools that read a machine's folder.
#ifndef STANDIN_REGISTRY_FILES_H
#define STANDIN_REGISTRY_FILES_H

#include <cstdint>
#include <string>

#include "registry_tree.h"

namespace standin {

// HKEY_LOCAL_MACHINE of a machine folder as its programs see it: registry.reg
// with the changes of its journal. False, with the file, line and reason,
// when they cannot be read.
bool ReadMachineRegistry(const std::string& machineFolder, registry::Key* root, std::string* error);

// A registry file is read into a tree of at most this many times its size
// (keys, values and their indexes), the file's own buffers included.
inline constexpr double kRegistryMemoryFactor = 3;

// The host's memory, which bounds the registry files it can read.
uint64_t PhysicalMemory();

// Whether memory bytes can hold what reading the file shown as path, of
// size bytes, takes: factor times its size. *why says what it would take
// when they cannot. There is no other limit to a registry's size.
bool FitsInMemory(const std::string& path, uint64_t size, double factor, uint64_t memory, std::string* why);

}  // namespace standin

#endif  // STANDIN_REGISTRY_FILES_H
