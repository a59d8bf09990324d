// A file or folder of the machine's drives as the run's report tells its
// versions apart: its kind, size, times and inode, a hash of its bytes read a
// piece at a time (a file over kLargestHashedFile, a page file, is told by
// the others alone), whether it is an import's placeholder, and its read-only
// attribute as the stand-in keeps it (the owner's write permission).
//
// Only folders and regular files of one name are files of the machine:
// links, files with a second name (which may stand outside the machine) and
// other kinds are never followed, never read, and taken for nothing there.
#ifndef STANDIN_FILE_VERSIONS_H
#define STANDIN_FILE_VERSIONS_H

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace standin {

inline constexpr uintmax_t kLargestHashedFile = 64u * 1024 * 1024;

struct FileVersion {
    bool folder = false;
    bool placeholder = false;  // of a file an imported export names
    bool hashed = false;
    bool readOnly = false;
    uintmax_t size = 0;
    uint64_t hash = 0;
    uint64_t inode = 0;
    int64_t modified = 0;  // its last write, in nanoseconds
    int64_t changed = 0;   // its status's last change (ctime), which no program sets
};

// Whether two looks at one path found the same version of a file: the same
// kind, inode, size and times. Its bytes are then the same, unread.
bool SameVersion(const FileVersion& a, const FileVersion& b);

// What the status of an entry tells of it, without reading it; false when
// the entry is no file or folder of the machine.
bool VersionFromStatus(const struct stat& info, FileVersion* version);

// The version of the entry name in the folder of folderFd (hashed when hash,
// and when no larger than kLargestHashedFile). False when there is none
// there, with *error empty; or, with *error saying why, when it cannot be
// read (shown names it in the message).
bool ReadFileVersion(int folderFd, const std::string& name, bool hash, const std::string& shown,
                     FileVersion* version, std::string* error);

// Reads the bytes of a regular file found with *version: its hash (with
// hash, when no larger than kLargestHashedFile) and whether it is a
// placeholder. False when it went, with *error empty, or with *error
// saying why it cannot be read.
bool ReadFileContents(int folderFd, const std::string& name, bool hash, const std::string& shown,
                      FileVersion* version, std::string* error);

}  // namespace standin

#endif  // STANDIN_FILE_VERSIONS_H
