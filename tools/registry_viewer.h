// The registry viewer of machine_report: a machine's registry shown as
// REGEDIT4 text, whole or one key's branch, or written as a regedit export.
#ifndef TOOLS_REGISTRY_VIEWER_H
#define TOOLS_REGISTRY_VIEWER_H

#include <filesystem>
#include <string>

// The verb show: the registry as REGEDIT4 text, the journal applied; with
// no key, then the files of the drives as comments, placeholders marked.
int Show(const std::filesystem::path& machine, const std::string& key);

// The verb export: the registry as a regedit export in file.
int Export(const std::filesystem::path& machine, const std::filesystem::path& file);

#endif  // TOOLS_REGISTRY_VIEWER_H
