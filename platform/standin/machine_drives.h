// The drives of a machine being made: folders made or found without regard
// to the case of their names, as Windows finds them; new files; a host
// folder laid in as the tree of a drive.
#ifndef STANDIN_MACHINE_DRIVES_H
#define STANDIN_MACHINE_DRIVES_H

#include "host_files.h"

#include <cstddef>
#include <string>

namespace standin {

// The host path of a Windows path "X:\a\b" relative to the machine's
// folder, "drives/X/a/b"; the path is one IsPlainWindowsPath accepts.
std::string DrivePathOf(const std::string& windowsPath);

// A path "X:\name\name" that names a file or folder of a drive and nothing
// else: shorter than MAX_PATH, no '.' or '..', no character Windows refuses
// in a name.
bool IsPlainWindowsPath(const std::string& path);

// Makes the folders of relative ("drives/C/WINNT") below the folder of
// folderFd, each made or found in the one before it: an existing folder
// whose name differs only in case is that folder. Opens the last.
bool MakeFolders(int folderFd, const std::string& relative, Descriptor* last, std::string* error);

// The name in the folder of folderFd that equals name but for case, or "".
std::string FindIgnoringCase(int folderFd, const std::string& name);

// Writes bytes as a new file name in the folder of folderFd. A test can make
// the write of one name fail as a full disk does ("write NAME").
bool WriteNewFile(int folderFd, const std::string& name, const std::string& bytes, std::string* error);

// What a copy of a host tree took, and what it left.
struct TreeCounts {
    size_t files = 0;
    size_t folders = 0;
    size_t leftOut = 0;  // symbolic links and what is neither file nor folder
};

// Copies the files and folders of source (a host folder) into the empty
// folder of targetFd, byte for byte, a piece at a time. Links are not
// followed; they and special files are counted as left out.
bool CopyTree(const std::string& source, int targetFd, TreeCounts* counts, std::string* error);

}  // namespace standin

#endif  // STANDIN_MACHINE_DRIVES_H
