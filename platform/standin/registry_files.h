// The machine's registry files, for the tools that read a machine's folder.
#ifndef STANDIN_REGISTRY_FILES_H
#define STANDIN_REGISTRY_FILES_H

#include <string>

#include "registry_tree.h"

namespace standin {

// HKEY_LOCAL_MACHINE of a machine folder as its programs see it: registry.reg
// with the changes of its journal. False, with the file, line and reason,
// when they cannot be read.
bool ReadMachineRegistry(const std::string& machineFolder, regedit4::Key* root, std::string* error);

}  // namespace standin

#endif  // STANDIN_REGISTRY_FILES_H
