// The registry's store on disk: see registry_store.h.
#include "registry_store.h"
#include "host_files.h"
#include "registry_files.h"
#include "regedit4_format.h"
#include "standin.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace standin {
namespace {

using regedit4::Key;

constexpr off_t kMaxFileSize = 256 * 1024 * 1024;
// The journal may grow to this part of registry.reg before the two become
// one file again: a rewrite then pays for that many bytes of changes.
constexpr off_t kJournalShare = 8;
// Below this size registry.reg is always written whole: that costs little
// more than the syncs an append needs, and keeps a small machine one file.
constexpr off_t kSmallestJournaledRegistry = 64 * 1024;
constexpr const char kEndOfChange[] = "; end of change\r\n";

// ------------------------------------------------------------ the files

std::string RegistryFile(const std::string& folder) { return folder + "/registry.reg"; }
std::string JournalFile(const std::string& folder) { return folder + "/registry.journal"; }

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    if (a.exists != b.exists) return false;
    return !a.exists || (a.device == b.device && a.inode == b.inode && a.size == b.size &&
                         a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec);
}

FileIdentity IdentityOf(const struct stat& info) {
    FileIdentity identity;
    identity.exists = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modified = info.st_mtim;
    return identity;
}

int OpenRegistryFile(const std::string& folder) { return standin::OpenMachineFile(folder, "registry.reg", O_RDONLY); }

// The journal for reading, or for appending (made when missing).
int OpenJournal(const std::string& folder, bool forAppending) {
    if (!forAppending) return standin::OpenMachineFile(folder, "registry.journal", O_RDONLY);
    return standin::OpenMachineFile(folder, "registry.journal", O_RDWR | O_APPEND | O_CREAT, 0644);
}

bool SyncMachineFolder() {
    const standin::Descriptor folder = standin::OpenMachineFolder();
    // Some file systems cannot sync a folder.
    return folder.valid() && (fsync(folder.get()) == 0 || errno == EINVAL);
}

// registry.reg becomes text, whole or not at all; *written is what it is now.
bool WriteTemporaryAndRename(const std::string& text, FileIdentity* written) {
    struct stat info;
    if (!standin::ReplaceMachineFile("registry.reg", text, &info)) return false;
    *written = IdentityOf(info);
    return true;
}

// Whether fd, just opened for reading, may be read: a regular file of at
// most kMaxFileSize bytes (its status in *info). An absent file (fd < 0 with
// ENOENT) is no fault; *absent says so.
bool MayRead(int fd, const std::string& path, struct stat* info, bool* absent, std::string* error) {
    *absent = fd < 0 && errno == ENOENT;
    if (fd < 0) {
        if (!*absent) *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
        *error = path + " is not a regular file";
        return false;
    }
    if (info->st_size > kMaxFileSize) {
        *error = path + " is larger than 256 MB";
        return false;
    }
    return true;
}

// Reads a whole file of at most kMaxFileSize bytes from fd (which it
// closes); *identity is the version read. An absent file (fd < 0 with ENOENT)
// is empty text.
bool ReadWholeFile(int fd, const std::string& path, std::string* text, FileIdentity* identity,
                   std::string* error) {
    text->clear();
    *identity = FileIdentity();
    struct stat info;
    bool absent = false;
    bool ok = MayRead(fd, path, &info, &absent, error);
    if (absent) return true;
    if (fd < 0) return false;
    if (ok) {
        *identity = IdentityOf(info);
        // It may have grown since fstat: the limit holds for what is read.
        if (!standin::ReadAll(fd, text, static_cast<size_t>(kMaxFileSize))) {
            *error = errno == EFBIG ? path + " is larger than 256 MB"
                                    : "cannot read " + path + ": " + std::strerror(errno);
            ok = false;
        }
    }
    close(fd);
    if (!ok) text->clear();
    return ok;
}

std::string FaultOf(const std::string& path, const standin::regedit4::ParseError& error) {
    return path + ": line " + std::to_string(error.line) + ": " + error.message;
}

// Parses registry.reg from fd (which it closes) as it reads it, so that a
// large registry is in memory once, as a tree; *identity is the version read.
// An absent file (fd < 0 with ENOENT) is an empty registry.
bool ReadRegistryFile(int fd, const std::string& path, Key* root, FileIdentity* identity, std::string* error) {
    *root = Key();
    *identity = FileIdentity();
    struct stat info;
    bool absent = false;
    bool ok = MayRead(fd, path, &info, &absent, error);
    if (absent) return true;
    if (fd < 0) return false;
    standin::regedit4::ParseError fault;
    if (ok && !standin::regedit4::ParseFile(fd, root, &fault)) {
        *error = FaultOf(path, fault);
        ok = false;
    }
    close(fd);
    if (ok) *identity = IdentityOf(info);
    return ok;
}

// ------------------------------------------------------------ the journal

// Its second line names the registry.reg it follows.
std::string JournalHeader(const FileIdentity& base) {
    char line[160];
    std::snprintf(line, sizeof line, "REGEDIT4\r\n; changes to registry.reg %ju %ju %jd %jd.%09ld\r\n",
                  static_cast<uintmax_t>(base.device), static_cast<uintmax_t>(base.inode),
                  static_cast<intmax_t>(base.size), static_cast<intmax_t>(base.modified.tv_sec),
                  static_cast<long>(base.modified.tv_nsec));
    return line;
}

bool JournalFollows(std::string_view journal, const FileIdentity& base) {
    const std::string header = JournalHeader(base);
    return base.exists && journal.substr(0, header.size()) == header;
}

// The length of the changes that were written to the end: up to and with the
// last "; end of change" line.
size_t CommittedLength(std::string_view journal) {
    size_t end = journal.rfind(kEndOfChange);
    while (end != std::string_view::npos && end != 0 && journal[end - 1] != '\n')
        end = end == 0 ? std::string_view::npos : journal.rfind(kEndOfChange, end - 1);
    return end == std::string_view::npos ? 0 : end + sizeof kEndOfChange - 1;
}

// Reads registry.reg and the journal that follows it.
bool ReadRegistry(const std::string& folder, Registry* registry, std::string* error) {
    registry->folder.clear();
    const std::string path = RegistryFile(folder);
    if (!ReadRegistryFile(OpenRegistryFile(folder), path, &registry->root, &registry->base, error)) return false;

    std::string text;
    standin::regedit4::ParseError fault;
    const std::string journalPath = JournalFile(folder);
    if (!ReadWholeFile(OpenJournal(folder, false), journalPath, &text, &registry->journal, error)) return false;
    registry->journalApplied = 0;
    const size_t committed = CommittedLength(text);
    if (committed > 0 && JournalFollows(text, registry->base)) {
        if (!standin::regedit4::ApplyChanges(std::string_view(text).substr(0, committed), &registry->root, &fault)) {
            *error = FaultOf(journalPath, fault);
            return false;
        }
        registry->journalApplied = committed;
    }
    registry->folder = folder;
    return true;
}

[[noreturn]] void Unreadable(const std::string& error) {
    standin::Fatal("cannot read the registry: " + error + " (the file is left as it is)");
}

}  // namespace

Registry g_cache;

void Refresh(const FileLock& lock) {
    const std::string& folder = standin::MachineRoot();
    const FileLock::Counters counters = lock.Read();
    struct stat info;
    FileIdentity base, journal;
    // Links are looked at, not followed: reading them is refused anyway.
    const standin::Descriptor machine = standin::OpenMachineFolder();
    if (fstatat(machine.get(), "registry.reg", &info, AT_SYMLINK_NOFOLLOW) == 0) base = IdentityOf(info);
    if (fstatat(machine.get(), "registry.journal", &info, AT_SYMLINK_NOFOLLOW) == 0) journal = IdentityOf(info);
    Registry& cache = g_cache;

    const bool sameBase = cache.folder == folder && SameFile(cache.base, base) &&
                          cache.counters.rewrites == counters.rewrites;
    if (sameBase && counters == cache.counters && SameFile(cache.journal, journal)) return;

    std::string error;
    // Only the journal grew: apply what was added to it.
    if (sameBase && cache.journalApplied > 0 && journal.exists && cache.journal.inode == journal.inode &&
        static_cast<size_t>(journal.size) >= cache.journalApplied) {
        std::string text;
        FileIdentity read;
        const std::string path = JournalFile(folder);
        if (!ReadWholeFile(OpenJournal(folder, false), path, &text, &read, &error)) Unreadable(error);
        const size_t committed = CommittedLength(text);
        if (read.inode == journal.inode && committed >= cache.journalApplied) {
            standin::regedit4::ParseError fault;
            if (!standin::regedit4::ApplyChanges(std::string_view(text).substr(0, committed), &cache.root, &fault,
                                                 cache.journalApplied))
                Unreadable(FaultOf(path, fault));
            cache.journal = read;
            cache.journalApplied = committed;
            cache.counters = counters;
            return;
        }
    }
    if (!ReadRegistry(folder, &cache, &error)) Unreadable(error);
    cache.counters = counters;
}

namespace {

// True when registry.journal is gone. A test can make the removal fail.
bool RemoveJournal() {
    if (standin::IsFailing("unlink registry.journal")) return false;
    const standin::Descriptor machine = standin::OpenMachineFolder();
    return unlinkat(machine.get(), "registry.journal", 0) == 0 || errno == ENOENT;
}

}  // namespace

LSTATUS Persist(const FileLock& lock, const std::string& change) {
    Registry& cache = g_cache;
    const std::string& folder = cache.folder;
    const std::string record = change + kEndOfChange;
    FileLock::Counters counters = cache.counters;
    ++counters.changes;

    const size_t journalSize = cache.journalApplied > 0 ? cache.journalApplied : JournalHeader(cache.base).size();
    const bool append = cache.base.exists && cache.base.size >= kSmallestJournaledRegistry &&
                        static_cast<off_t>(journalSize + record.size()) <= cache.base.size / kJournalShare;
    if (append) {
        int fd = OpenJournal(folder, true);
        if (fd < 0) return ERROR_CANTWRITE;
        // A journal of an older registry.reg starts over; a change cut short goes.
        const bool fresh = cache.journalApplied == 0;
        const off_t keep = fresh ? 0 : static_cast<off_t>(cache.journalApplied);
        struct stat info;
        bool ok = fstat(fd, &info) == 0;
        if (ok && info.st_size != keep) ok = ftruncate(fd, keep) == 0;
        const std::string text = fresh ? JournalHeader(cache.base) + record : record;
        ok = ok && standin::WriteAll(fd, text.data(), text.size()) && fdatasync(fd) == 0 && fstat(fd, &info) == 0;
        ok = close(fd) == 0 && ok;
        if (ok && fresh) ok = SyncMachineFolder();
        if (!ok) return ERROR_CANTWRITE;
        cache.journal = IdentityOf(info);
        cache.journalApplied = static_cast<size_t>(info.st_size);
    } else {
        FileIdentity written;
        if (!WriteTemporaryAndRename(standin::regedit4::Write(cache.root), &written))
            return ERROR_CANTWRITE;
        cache.base = written;
        ++counters.rewrites;
        // The new registry.reg holds every change: the change has landed. The
        // journal follows the old file; one that cannot be removed is applied
        // by no reader, and the next append starts it over.
        if (cache.journal.exists && RemoveJournal()) cache.journal = FileIdentity();
        cache.journalApplied = 0;
    }
    lock.Write(counters);
    cache.counters = counters;
    return ERROR_SUCCESS;
}

bool ReadMachineRegistry(const std::string& machineFolder, regedit4::Key* root, std::string* error) {
    Registry registry;
    if (!ReadRegistry(machineFolder, &registry, error)) return false;
    *root = std::move(registry.root);
    return true;
}

}  // namespace standin
