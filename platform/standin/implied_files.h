// The files an export implies. A regedit export holds no files, yet its
// services name theirs (ImagePath): an imported machine gets a placeholder
// at each of those paths on its drives, so that what looks at files (is a
// driver installed?) and the run's report (a file new or replaced) see what
// they would see on the machine the export came from.
#ifndef STANDIN_IMPLIED_FILES_H
#define STANDIN_IMPLIED_FILES_H

#include "registry_tree.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// A file a service of the export names.
struct ImpliedFile {
    std::string windowsPath;  // "C:\WINNT\System32\DRIVERS\x.sys", as the ImagePath spells it
    std::string service;      // the service's key name
};

// Whether the machine has a file at a Windows path ("C:\a\b.exe"): the
// trees laid in as its drives do.
using FileOnMachine = std::function<bool(const std::string& windowsPath)>;

// The files that the ImagePath of the services of every control set
// (SYSTEM\CurrentControlSet, SYSTEM\ControlSetNNN) name, each once, read as
// Windows finds them:
//   a driver's (Type 1, 2 or 8) is the path of its file whole, blanks and
//   all, as the I/O manager loads it;
//   any other service's is a command line, as CreateProcess reads it: a
//   quoted path within its quotes; unquoted, the text up to a blank or the
//   whole, each with ".exe" when its last name has no extension, and of
//   those the first that names a file on the machine (onMachine), else the
//   first whose name ends in a program's or driver's extension, else the
//   one before the first argument (a word that starts with '-' or '/'),
//   else the whole.
// Then the forms of its path:
//   System32\DRIVERS\x.sys       relative to the Windows directory
//   \SystemRoot\..., %SystemRoot%\..., %windir%\...
//   C:\..., \??\C:\...            a path of a drive
// *notPlaced counts the ImagePath values that name no plain path of a drive
// (another variable, a network path, '..', drive A:, which is the
// diskette, a name Windows would change by dropping its last blanks or dots,
// no path at all).
std::vector<ImpliedFile> ImpliedFiles(const registry::Key& root, const std::string& windowsDirectory,
                                      size_t* notPlaced, const FileOnMachine& onMachine = FileOnMachine());

// The files of files that another of them, or one of folders (Windows
// paths the machine makes), needs as a folder on its way: each goes from
// files, as the folder must be there, and a line says which service named
// it and which needs the folder.
std::vector<std::string> SettleFolderConflicts(std::vector<ImpliedFile>* files, const std::vector<std::string>& folders);

// The bytes of the placeholder of a file: one line that says what it is.
std::string PlaceholderText(const ImpliedFile& file);

// A placeholder is at most this many bytes.
inline constexpr size_t kLargestPlaceholder = 1024;

// True for the bytes of a placeholder: the machine tools mark it so.
bool IsPlaceholder(std::string_view bytes);

}  // namespace standin

#endif  // STANDIN_IMPLIED_FILES_H
