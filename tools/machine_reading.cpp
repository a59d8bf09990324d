// A simulated machine as machine_report reads it: its folder, the files of
// its drives, its registry (machine_reading.h).
#include "machine_reading.h"

#include "ascii.h"
#include "host_output.h"
#include "registry_files.h"
#include "registry_journal.h"
#include "standin.h"
#include "tool_messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;
namespace reg = standin::registry;

using tool::Die;

void WriteWhole(const fs::path& path, const std::string& text) {
    std::string why;
    if (!ReplaceHostFile(path.string(), text, -1, "", &why)) Die(why);
}

bool ReadBeneath(int folderFd, const std::string& relative, const std::string& shownName, std::string* text,
                 size_t limit) {
    std::string why;
    const standin::Descriptor file(standin::OpenRegularFile(folderFd, relative, O_RDONLY, 0, &why));
    if (!file.valid()) {
        if (errno == ENOENT) return false;
        Die("cannot read " + shownName + ": " + why);
    }
    if (!standin::ReadAll(file.get(), text, limit))
        Die(errno == EFBIG ? shownName + " is larger than " + std::to_string(limit) + " bytes"
                           : "cannot read " + shownName + ": " + std::strerror(errno));
    return true;
}

namespace {

// How a scan of the drives reads the files it finds.
struct Scan {
    bool hashes = false;
    const std::map<std::string, FileEntry>* earlier = nullptr;
    std::map<std::string, FileEntry>* entries = nullptr;
};

// The bytes of a regular file beneath the folder of folderFd, read a piece
// at a time into its hash (all of them) and into *head (the first up to
// headSize). False when it is gone; anything else unreadable stops the tool.
bool ReadPieces(int folderFd, const std::string& name, const std::string& shown, bool hash, size_t headSize,
                FileEntry* entry, std::string* head) {
    std::string why;
    const standin::Descriptor file(standin::OpenRegularFile(folderFd, name, O_RDONLY, 0, &why));
    if (!file.valid()) {
        if (errno == ENOENT) return false;
        Die("cannot read " + shown + ": " + why);
    }
    standin::journal::ContentHash sum;
    char buffer[64 * 1024];
    uintmax_t size = 0;
    for (;;) {
        const ssize_t got = read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Die("cannot read " + shown + ": " + std::strerror(errno));
        if (got == 0) break;
        if (head->size() < headSize)
            head->append(buffer, std::min(static_cast<size_t>(got), headSize - head->size()));
        size += static_cast<uintmax_t>(got);
        if (!hash) {
            if (head->size() >= headSize) break;
            continue;
        }
        sum.Add(buffer, static_cast<size_t>(got));
    }
    if (hash) {
        entry->hashed = true;
        entry->hash = sum.Sum();
        entry->size = size;
    }
    return true;
}

int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

void ScanFolder(const Scan& scan, int folderFd, const std::string& relative, const std::string& shown, int depth) {
    std::vector<std::string> names;
    // depth is the folder's, counted as the stand-in counts it.
    if (depth > standin::kMaxFolderDepth) Die(shown + ": folders nested too deep");
    if (!standin::ListFolder(folderFd, &names)) Die("cannot read " + shown + ": " + std::strerror(errno));
    for (const std::string& name : names) {
        struct stat info;
        if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string path = relative.empty() ? name : relative + "/" + name;
        FileEntry entry;
        entry.inode = static_cast<uint64_t>(info.st_ino);
        if (S_ISDIR(info.st_mode)) {
            entry.folder = true;
            (*scan.entries)[path] = entry;
            const standin::Descriptor inner(standin::OpenBeneath(folderFd, name, O_RDONLY | O_DIRECTORY));
            if (inner.valid()) ScanFolder(scan, inner.get(), path, shown + "/" + name, depth + 1);
        } else if (S_ISREG(info.st_mode) && info.st_nlink == 1) {
            entry.size = static_cast<uintmax_t>(info.st_size);
            entry.modified = Nanoseconds(info.st_mtim);
            entry.changed = Nanoseconds(info.st_ctim);
            const auto known = scan.earlier ? scan.earlier->find(path) : std::map<std::string, FileEntry>::const_iterator();
            if (scan.earlier && known != scan.earlier->end() && SameVersion(known->second, entry)) {
                (*scan.entries)[path] = known->second;
                continue;
            }
            // A placeholder is small: a larger file's head is not even read.
            const size_t headSize = entry.size <= standin::kLargestPlaceholder ? standin::kLargestPlaceholder + 1 : 0;
            const bool hash = scan.hashes && entry.size <= kLargestHashedFile;
            std::string head;
            if ((hash || headSize > 0) && !ReadPieces(folderFd, name, shown + "/" + name, hash, headSize, &entry, &head))
                continue;
            entry.placeholder = standin::IsPlaceholder(head);
            (*scan.entries)[path] = entry;
        }
        // Links, files with a second name (which may stand outside) and other
        // kinds are no files of the machine: never followed, never read.
    }
}

}  // namespace

standin::Descriptor OpenMachine(const fs::path& machine) {
    // Read only: a machine made before the mark is not given it here.
    std::string why;
    const standin::FolderState state = standin::ExamineFolder(machine.string(), &why);
    if (state != standin::FolderState::Machine && state != standin::FolderState::UnmarkedMachine)
        Die(why.empty() ? "no simulated machine at " + machine.string() : why);
    standin::Descriptor folder(open(machine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) Die("cannot open " + machine.string() + ": " + std::strerror(errno));
    return folder;
}

bool SameVersion(const FileEntry& a, const FileEntry& b) {
    return a.folder == b.folder && a.inode == b.inode && a.size == b.size && a.modified == b.modified &&
           a.changed == b.changed;
}

std::map<std::string, FileEntry> ScanDrives(const fs::path& machine, int machineFd, bool hashes,
                                            const std::map<std::string, FileEntry>* earlier) {
    std::map<std::string, FileEntry> entries;
    Scan scan;
    scan.hashes = hashes;
    scan.earlier = earlier;
    scan.entries = &entries;
    const std::string drivesName = (machine / "drives").string();
    const standin::Descriptor drives(standin::OpenBeneath(machineFd, "drives", O_RDONLY | O_DIRECTORY));
    if (!drives.valid()) {
        if (errno == ENOENT) return entries;
        Die("cannot read " + drivesName + ": " +
            (errno == ELOOP ? std::string("it is a symbolic link, which is never followed") : std::strerror(errno)));
    }
    ScanFolder(scan, drives.get(), "", drivesName, -1);
    return entries;
}

std::string EscapePath(const std::string& path) {
    std::string out;
    for (char ch : path) {
        if (ch == '%' || ch == '\t' || ch == '\n' || ch == '\r') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(ch));
            out += code;
        } else {
            out += ch;
        }
    }
    return out;
}

std::string UnescapePath(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string WindowsPath(const std::string& relative) {
    std::string path = relative.substr(0, 1) + ":";
    std::string rest = relative.size() > 1 ? relative.substr(1) : "\\";
    std::replace(rest.begin(), rest.end(), '/', '\\');
    return path + rest;
}

std::string Folded(std::string_view name) { return standin::UpperAscii(name); }

reg::Key ReadRegistry(const fs::path& folder) {
    reg::Key root;
    std::string error;
    if (!standin::ReadMachineRegistry(folder.string(), &root, &error)) Die(error);
    return root;
}
