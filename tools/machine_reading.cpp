// A simulated machine as machine_report reads it: its folder, the files of
// its drives, its registry (machine_reading.h).
#include "machine_reading.h"

#include "ascii.h"
#include "change_record.h"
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
    std::string* error = nullptr;
};

bool ScanFolder(const Scan& scan, int folderFd, const std::string& relative, const std::string& shown, int depth) {
    std::vector<std::string> names;
    // depth is the folder's, counted as the stand-in counts it.
    if (depth > standin::kMaxFolderDepth) {
        *scan.error = shown + ": folders nested too deep";
        return false;
    }
    if (!standin::ListFolder(folderFd, &names)) {
        *scan.error = "cannot read " + shown + ": " + std::strerror(errno);
        return false;
    }
    for (const std::string& name : names) {
        struct stat info;
        if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string path = relative.empty() ? name : relative + "/" + name;
        FileEntry entry;
        // Links, files with a second name (which may stand outside) and other
        // kinds are no files of the machine: never followed, never read.
        if (!standin::VersionFromStatus(info, &entry)) continue;
        if (entry.folder) {
            (*scan.entries)[path] = entry;
            const standin::Descriptor inner(standin::OpenBeneath(folderFd, name, O_RDONLY | O_DIRECTORY));
            if (inner.valid() && !ScanFolder(scan, inner.get(), path, shown + "/" + name, depth + 1)) return false;
            continue;
        }
        const auto known = scan.earlier ? scan.earlier->find(path) : std::map<std::string, FileEntry>::const_iterator();
        if (scan.earlier && known != scan.earlier->end() && SameVersion(known->second, entry)) {
            (*scan.entries)[path] = known->second;
            continue;
        }
        if (!standin::ReadFileContents(folderFd, name, scan.hashes, shown + "/" + name, &entry, scan.error)) {
            if (!scan.error->empty()) return false;
            continue;  // gone
        }
        (*scan.entries)[path] = entry;
    }
    return true;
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

bool ScanDrives(const fs::path& machine, int machineFd, bool hashes, const std::map<std::string, FileEntry>* earlier,
                std::map<std::string, FileEntry>* entries, std::string* error) {
    entries->clear();
    Scan scan;
    scan.hashes = hashes;
    scan.earlier = earlier;
    scan.entries = entries;
    scan.error = error;
    const std::string drivesName = (machine / "drives").string();
    const standin::Descriptor drives(standin::OpenBeneath(machineFd, "drives", O_RDONLY | O_DIRECTORY));
    if (!drives.valid()) {
        if (errno == ENOENT) return true;
        *error = "cannot read " + drivesName + ": " +
                 (errno == ELOOP ? std::string("it is a symbolic link, which is never followed") : std::strerror(errno));
        return false;
    }
    return ScanFolder(scan, drives.get(), "", drivesName, -1);
}

std::map<std::string, FileEntry> ScanDrives(const fs::path& machine, int machineFd, bool hashes,
                                            const std::map<std::string, FileEntry>* earlier) {
    std::map<std::string, FileEntry> entries;
    std::string error;
    if (!ScanDrives(machine, machineFd, hashes, earlier, &entries, &error)) Die(error);
    return entries;
}

std::string EscapePath(const std::string& path) { return standin::record::Escape(path); }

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
