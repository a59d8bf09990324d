// The record of a machine's recorded run: see change_record.h.
#include "change_record.h"

#include "ascii.h"
#include "host_files.h"
#include "machine_folder.h"
#include "standin.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

namespace standin::record {
namespace {

constexpr const char* kEnd = "\t.";

// Appends one note; a run that is not recorded has no record to append to.
void Append(const std::string& line) {
    const Descriptor machine = OpenMachineFolder();
    if (!machine.valid()) return;
    std::string why;
    const Descriptor file(OpenRegularFile(machine.get(), kRecordName, O_WRONLY | O_APPEND, 0, &why));
    if (!file.valid()) {
        if (errno != ENOENT) ReportMachineFailure("cannot note a change in " + MachineRoot() + "/" + kRecordName + ": " + why);
        return;
    }
    const std::string text = "\n" + line + kEnd + "\n";
    if (!WriteAll(file.get(), text.data(), text.size()))
        ReportMachineFailure("cannot note a change in " + MachineRoot() + "/" + kRecordName + ": " +
                             std::strerror(errno));
}

std::string KeyPathText(const std::vector<std::string>& path) {
    std::string text;
    for (const std::string& name : path) text += (text.empty() ? "" : "\\") + Escape(name);
    return text;
}

std::string FileLine(const std::string& relative, bool exists, const FileVersion& version) {
    char fields[160];
    char hash[24] = "-";
    if (exists && version.hashed)
        std::snprintf(hash, sizeof hash, "%016" PRIx64, version.hash);
    const char kind = !exists ? '-' : version.folder ? 'D' : version.placeholder ? 'P' : 'F';
    std::snprintf(fields, sizeof fields, "file\t%c\t%ju\t%s\t%" PRIu64 "\t%" PRId64 "\t%" PRId64 "\t%d\t", kind,
                  exists ? version.size : 0, hash, exists ? version.inode : 0, exists ? version.modified : 0,
                  exists ? version.changed : 0, exists && version.readOnly ? 1 : 0);
    return fields + Escape(relative);
}

// Notes the entry and, for a folder with tree, all below it; with `as`, each
// under that path instead, as nothing is there yet (a folder about to move).
void NoteAt(int folderFd, const std::string& name, const std::string& relative, bool tree, const std::string* as,
            int depth) {
    FileVersion version;
    std::string error;
    const bool exists = ReadFileVersion(folderFd, name, true, relative, &version, &error);
    Append(FileLine(as ? *as : relative, exists && !as, version));
    if (!exists || !version.folder || !tree || depth > kMaxFolderDepth) return;
    const Descriptor inner(OpenBeneath(folderFd, name, O_RDONLY | O_DIRECTORY));
    std::vector<std::string> names;
    if (!inner.valid() || !ListFolder(inner.get(), &names)) return;
    for (const std::string& each : names) {
        const std::string below = as ? *as + "/" + each : std::string();
        NoteAt(inner.get(), each, relative + "/" + each, true, as ? &below : nullptr, depth + 1);
    }
}

bool Refuse(std::string* error, const std::string& reason) {
    *error = reason;
    return false;
}

std::string RecordPath() { return MachineRoot() + "/" + kRecordName; }

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

bool Number(const std::string& text, uint64_t* number) {
    if (text.empty() || text.size() > 20) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    *number = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

bool SignedNumber(const std::string& text, int64_t* number) {
    uint64_t magnitude = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!Number(negative ? text.substr(1) : text, &magnitude)) return false;
    *number = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

std::vector<std::string> KeyPathOf(const std::string& text) {
    std::vector<std::string> path;
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        size_t end = text.find('\\', start);
        if (end == std::string::npos) end = text.size();
        path.push_back(Unescape(text.substr(start, end - start)));
        start = end + 1;
    }
    return path;
}

bool ParseFileNote(const std::vector<std::string>& fields, FileNote* note) {
    // file KIND SIZE HASH INODE MODIFIED CHANGED READONLY PATH .
    if (fields.size() != 10) return false;
    const std::string& kind = fields[1];
    if (kind.size() != 1 || std::string("-DFP").find(kind[0]) == std::string::npos) return false;
    FileVersion& version = note->before;
    uint64_t size = 0;
    if (!Number(fields[2], &size) || !Number(fields[4], &version.inode) ||
        !SignedNumber(fields[5], &version.modified) || !SignedNumber(fields[6], &version.changed) ||
        (fields[7] != "0" && fields[7] != "1") || fields[8].empty())
        return false;
    version.size = size;
    version.hashed = fields[3] != "-";
    if (version.hashed) {
        if (fields[3].size() != 16) return false;
        char* end = nullptr;
        version.hash = std::strtoull(fields[3].c_str(), &end, 16);
        if (*end != '\0') return false;
    }
    note->exists = kind[0] != '-';
    version.folder = kind[0] == 'D';
    version.placeholder = kind[0] == 'P';
    version.readOnly = fields[7] == "1";
    note->path = Unescape(fields[8]);
    return true;
}

// Paths match as the calls match names: without regard to ASCII case.
std::string FoldedPath(const std::string& path) { return UpperAscii(path); }

}  // namespace

bool Recording() {
    const Descriptor machine = OpenMachineFolder();
    struct stat info;
    return machine.valid() && fstatat(machine.get(), kRecordName, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

void NoteRegistryChanges(const registry::Changes& changes) {
    std::string lines;
    for (const registry::Change& change : changes) {
        const bool tree = change.kind == registry::Change::Kind::KeyDeleted;
        lines += (lines.empty() ? "" : std::string(kEnd) + "\n") + (tree ? "tree\t" : "key\t") +
                 KeyPathText(change.path);
    }
    if (!lines.empty()) Append(lines);
}

void NoteFile(const MachinePath& path) {
    if (path.folder.valid()) NoteAt(path.folder.get(), path.name, path.relative, false, nullptr, 0);
}

void NoteTree(const MachinePath& path) {
    if (path.folder.valid()) NoteAt(path.folder.get(), path.name, path.relative, true, nullptr, 0);
}

void NoteMove(const MachinePath& from, const MachinePath& to) {
    if (!from.folder.valid() || !to.folder.valid()) return;
    NoteAt(from.folder.get(), from.name, from.relative, true, nullptr, 0);
    NoteAt(to.folder.get(), to.name, to.relative, false, nullptr, 0);
    // What lies below the folder comes below its new name.
    FileVersion version;
    std::string error;
    if (!ReadFileVersion(from.folder.get(), from.name, false, from.relative, &version, &error) || !version.folder)
        return;
    const Descriptor inner(OpenBeneath(from.folder.get(), from.name, O_RDONLY | O_DIRECTORY));
    std::vector<std::string> names;
    if (!inner.valid() || !ListFolder(inner.get(), &names)) return;
    for (const std::string& each : names) {
        const std::string below = to.relative + "/" + each;
        NoteAt(inner.get(), each, from.relative + "/" + each, true, &below, 1);
    }
}

std::string MarkText(const Mark& mark) {
    const FileIdentity& base = mark.registry.base;
    char text[256];
    std::snprintf(text, sizeof text,
                  "mark %d %ju %ju %jd %jd %ld %" PRIu64 " %" PRIu64 " %" PRIu64, base.exists ? 1 : 0,
                  static_cast<uintmax_t>(base.device), static_cast<uintmax_t>(base.inode),
                  static_cast<intmax_t>(base.size), static_cast<intmax_t>(base.modified.tv_sec),
                  static_cast<long>(base.modified.tv_nsec), mark.registry.journalLength, mark.recordInode,
                  mark.recordSize);
    return text;
}

bool ParseMark(const std::string& text, Mark* mark) {
    std::istringstream in(text);
    std::string word;
    int exists = 0;
    uintmax_t device = 0, inode = 0;
    intmax_t size = 0, seconds = 0;
    long nanoseconds = 0;
    uint64_t journal = 0, recordInode = 0, recordSize = 0;
    if (!(in >> word >> exists >> device >> inode >> size >> seconds >> nanoseconds >> journal >> recordInode >>
          recordSize) ||
        word != "mark" || (exists != 0 && exists != 1))
        return false;
    *mark = Mark();
    FileIdentity& base = mark->registry.base;
    base.exists = exists == 1;
    base.device = static_cast<dev_t>(device);
    base.inode = static_cast<ino_t>(inode);
    base.size = static_cast<off_t>(size);
    base.modified.tv_sec = static_cast<time_t>(seconds);
    base.modified.tv_nsec = nanoseconds;
    mark->registry.journalLength = journal;
    mark->recordInode = recordInode;
    mark->recordSize = recordSize;
    return true;
}

bool Begin(bool fresh, bool* began, std::string* error) {
    *began = false;
    const Descriptor machine = OpenMachineFolder();
    if (!machine.valid()) return Refuse(error, "cannot open " + MachineRoot() + ": " + std::strerror(errno));
    std::string why;
    Descriptor file(OpenRegularFile(machine.get(), kRecordName, O_WRONLY | O_APPEND, 0, &why));
    if (file.valid() && !fresh) return true;
    if (!file.valid() && errno != ENOENT) return Refuse(error, "cannot open " + RecordPath() + ": " + why);
    // A record that starts over is a new file: a mark of the old one is told by its inode.
    if (file.valid() && unlinkat(machine.get(), kRecordName, 0) != 0)
        return Refuse(error, "cannot start " + RecordPath() + " over: " + std::strerror(errno));
    file.Reset(OpenRegularFile(machine.get(), kRecordName, O_WRONLY | O_CREAT | O_EXCL, 0644, &why));
    if (!file.valid()) return Refuse(error, "cannot make " + RecordPath() + ": " + why);
    *began = true;
    return true;
}

bool TakeMark(Mark* mark, std::string* error) {
    *mark = Mark();
    // The registry first: a change made after it is in the record too.
    if (!MarkRegistry(&mark->registry, error)) return false;
    const Descriptor machine = OpenMachineFolder();
    struct stat info;
    if (!machine.valid() || fstatat(machine.get(), kRecordName, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
        return Refuse(error, "the run of " + MachineRoot() + " is not recorded: " + RecordPath() + " is missing");
    mark->recordInode = static_cast<uint64_t>(info.st_ino);
    mark->recordSize = static_cast<uint64_t>(info.st_size);
    return true;
}

void End() {
    const Descriptor machine = OpenMachineFolder();
    if (machine.valid() && unlinkat(machine.get(), kRecordName, 0) != 0 && errno != ENOENT) {
        ReportMachineFailure("cannot remove " + RecordPath() + ": " + std::strerror(errno));
        return;
    }
    FoldJournal();
}

bool ReadSince(const Mark& mark, Since* since, std::string* error) {
    *since = Since();
    const Descriptor machine = OpenMachineFolder();
    std::string why;
    const Descriptor file(machine.valid() ? OpenRegularFile(machine.get(), kRecordName, O_RDONLY, 0, &why) : -1);
    struct stat info;
    if (!file.valid() || fstat(file.get(), &info) != 0)
        return Refuse(error, "cannot read " + RecordPath() + ": " + (why.empty() ? std::strerror(errno) : why));
    if (static_cast<uint64_t>(info.st_ino) != mark.recordInode || static_cast<uint64_t>(info.st_size) < mark.recordSize)
        return Refuse(error, RecordPath() + " was started over since the mark");
    if (lseek(file.get(), static_cast<off_t>(mark.recordSize), SEEK_SET) < 0)
        return Refuse(error, "cannot read " + RecordPath() + ": " + std::strerror(errno));
    std::string text;
    if (!ReadAll(file.get(), &text)) return Refuse(error, "cannot read " + RecordPath() + ": " + std::strerror(errno));
    std::set<std::string> keysSeen, treesSeen, filesSeen;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // A line a kill cut short has no end: its change was not made.
        if (line.size() < 2 || line.compare(line.size() - 2, 2, kEnd) != 0) continue;
        const std::vector<std::string> fields = Fields(line);
        if (fields.size() == 3 && (fields[0] == "key" || fields[0] == "tree")) {
            const std::vector<std::string> path = KeyPathOf(fields[1]);
            std::set<std::string>& seen = fields[0] == "key" ? keysSeen : treesSeen;
            if (seen.insert(FoldedPath(fields[1])).second) (fields[0] == "key" ? since->keys : since->trees).push_back(path);
        } else if (!fields.empty() && fields[0] == "file") {
            FileNote note;
            if (ParseFileNote(fields, &note) && filesSeen.insert(FoldedPath(note.path)).second)
                since->files.push_back(note);
        }
    }
    return true;
}

std::string Escape(const std::string& name) {
    std::string out;
    for (char ch : name) {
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

std::string Unescape(const std::string& text) {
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

}  // namespace standin::record
