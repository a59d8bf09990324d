// A simulated machine as machine_report's report and viewer read it: its
// folder opened, the files of its drives listed beneath it without following
// a link, its registry as its programs see it, the paths they print.
#ifndef TOOLS_MACHINE_READING_H
#define TOOLS_MACHINE_READING_H

#include "file_versions.h"
#include "host_files.h"
#include "registry_tree.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

// Writes text as the whole file at path (host_output.h); a failure stops the tool.
void WriteWhole(const std::filesystem::path& path, const std::string& text);

// A file or folder of the drives as a scan finds it (the stand-in's
// file_versions.h): its size, times and inode, and a hash of its bytes read
// a piece at a time; a file over kLargestHashedFile (a page file) by the
// first alone.
using FileEntry = standin::FileVersion;
using standin::SameVersion;

// Reads the whole regular file relative beneath the folder of folderFd.
// False when it is missing; anything else unreadable stops the report.
bool ReadBeneath(int folderFd, const std::string& relative, const std::string& shownName, std::string* text,
                 size_t limit);

// The machine's folder, opened to read; any other folder stops the tool.
standin::Descriptor OpenMachine(const std::filesystem::path& machine);

// Paths relative to MACHINE/drives, '/' between names. With hashes, each
// file's bytes are hashed, but those of a file that earlier holds in the
// same version; without, only a placeholder's first bytes are read. False,
// with *error, when a folder or file cannot be read.
bool ScanDrives(const std::filesystem::path& machine, int machineFd, bool hashes,
                const std::map<std::string, FileEntry>* earlier, std::map<std::string, FileEntry>* entries,
                std::string* error);
// The same, a failure stopping the tool.
std::map<std::string, FileEntry> ScanDrives(const std::filesystem::path& machine, int machineFd, bool hashes,
                                            const std::map<std::string, FileEntry>* earlier = nullptr);

// Names may hold any byte but '/' and NUL: tabs, line ends and '%' are escaped.
std::string EscapePath(const std::string& path);

// "C/WINNT/SYSTEM32" is C:\WINNT\SYSTEM32.
std::string WindowsPath(const std::string& relative);

// Registry names match without regard to the case of ASCII letters.
std::string Folded(std::string_view name);

// The machine's registry, its journal applied; one that cannot be read stops the tool.
standin::registry::Key ReadRegistry(const std::filesystem::path& folder);

#endif  // TOOLS_MACHINE_READING_H
