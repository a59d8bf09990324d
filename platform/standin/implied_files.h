// The files an export implies. A regedit export holds no files, yet its
// services name theirs (ImagePath): an imported machine gets a placeholder
// at each of those paths on its drives, so that what looks at files (is a
// driver installed?) and the run's report (a file new or replaced) see what
// they would see on the machine the export came from.
#ifndef STANDIN_IMPLIED_FILES_H
#define STANDIN_IMPLIED_FILES_H

#include "registry_tree.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// A file a service of the export names.
struct ImpliedFile {
    std::string windowsPath;  // "C:\WINNT\System32\DRIVERS\x.sys", as the ImagePath spells it
    std::string service;      // the service's key name
};

// The files that the ImagePath of the services of every control set
// (SYSTEM\CurrentControlSet, SYSTEM\ControlSetNNN) name, each once:
//   System32\DRIVERS\x.sys       relative to the Windows directory
//   \SystemRoot\..., %SystemRoot%\..., %windir%\...
//   C:\..., \??\C:\...            a path of a drive
// A quoted path is taken within its quotes, and the arguments after a path
// are left off. *notPlaced counts the ImagePath values that name no plain
// path of a drive (another variable, a network path, '..', drive A:, which
// is the diskette).
std::vector<ImpliedFile> ImpliedFiles(const registry::Key& root, const std::string& windowsDirectory,
                                      size_t* notPlaced);

// The bytes of the placeholder of a file: one line that says what it is.
std::string PlaceholderText(const ImpliedFile& file);

// A placeholder is at most this many bytes.
inline constexpr size_t kLargestPlaceholder = 1024;

// True for the bytes of a placeholder: the machine tools mark it so.
bool IsPlaceholder(std::string_view bytes);

}  // namespace standin

#endif  // STANDIN_IMPLIED_FILES_H
