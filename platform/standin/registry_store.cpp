// HKEY_LOCAL_MACHINE of the simulated machine, kept in MACHINE/registry.reg
// and the journal of its latest changes, MACHINE/registry.journal.
//
// Every call takes MACHINE/registry.lock (flock: shared to read, exclusive to
// change). A program keeps the registry it read in memory and reads the files
// again only when another program changed them: the lock file counts the
// changes and the rewrites of registry.reg, and the files' identities (inode,
// size, time) catch a file replaced by hand.
//
// A change is on disk before the call returns. It is appended to the journal
// in regedit's own syntax (see regedit4_format.h) and synced, so that it costs what
// it changes, not the size of the registry. Once the journal would grow past
// an eighth of registry.reg, or when registry.reg is under 64 KB, the whole
// registry is written anew instead: a temporary file in the same folder,
// fsync, rename over registry.reg, fsync of the folder, and the journal goes
// (standin::ReplaceMachineFile). A small registry is thus always one whole
// file. Every file is opened beneath the machine's folder without following
// a link (machine_folder.h). The journal names the registry.reg it follows,
// and a journal
// left from an older registry.reg is not applied; a change that a crash cut
// short (no "; end of change" line after it) is not applied either, and the
// next change cuts it off.
//
// A missing file is an empty HKEY_LOCAL_MACHINE; a file or journal that
// cannot be parsed stops the program (standin::Fatal) and is never written.
//
// A handle remembers the path of its key. It fails with ERROR_KEY_DELETED
// once the key is gone; a key deleted by this program and created again stays
// deleted for the handles that were open on it, a key deleted and created
// again by another program between two calls does not.
#include "host_files.h"
#include "registry_files.h"
#include "regedit4_format.h"
#include "standin.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// Not in the stand-in's windows.h yet.

constexpr uint32_t kKeyMagic = 0x4b657921;
constexpr off_t kMaxFileSize = 256 * 1024 * 1024;
constexpr size_t kMaxSubKeyLength = (standin::regedit4::kMaxKeyNameLength + 1) *
                                    standin::regedit4::kMaxDepth;
// The journal may grow to this part of registry.reg before the two become
// one file again: a rewrite then pays for that many bytes of changes.
constexpr off_t kJournalShare = 8;
// Below this size registry.reg is always written whole: that costs little
// more than the syncs an append needs, and keeps a small machine one file.
constexpr off_t kSmallestJournaledRegistry = 64 * 1024;
constexpr const char kEndOfChange[] = "; end of change\r\n";

constexpr REGSAM kGenericRead = 0x80000000;
constexpr REGSAM kGenericWrite = 0x40000000;
constexpr REGSAM kGenericExecute = 0x20000000;
constexpr REGSAM kGenericAll = 0x10000000;
constexpr REGSAM kMaximumAllowed = 0x02000000;

}  // namespace

struct StandinKey {
    uint32_t magic = kKeyMagic;
    std::vector<std::string> path;  // below HKEY_LOCAL_MACHINE, as stored
    REGSAM access = 0;
    bool deleted = false;  // deleted by this program
};

namespace {

using standin::regedit4::Key;
using standin::regedit4::Value;

std::mutex g_mutex;                // guards g_handles, g_cache and orders the calls of one program
std::set<StandinKey*> g_handles;  // the open handles of this program

// ------------------------------------------------------------ the files

std::string RegistryFile(const std::string& folder) { return folder + "/registry.reg"; }
std::string JournalFile(const std::string& folder) { return folder + "/registry.journal"; }

// What tells one version of a file from another.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified = {};
};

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

// Held while a call reads or changes the files; closing drops it. It also
// keeps two counters: changes made, and rewrites of registry.reg.
class FileLock {
public:
    // A lock file this program may not write is still locked (flock needs
    // no more than reading); its counters then stay as they are.
    explicit FileLock(bool exclusive) {
        fd_ = standin::OpenMachineLockFile("registry.lock");
        if (fd_ < 0) return;
        int result;
        do {
            result = flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            standin::ReportMachineFailure("cannot lock registry.lock: " + std::string(std::strerror(errno)));
            close(fd_);
            fd_ = -1;
        }
    }
    ~FileLock() {
        if (fd_ >= 0) close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }

    struct Counters {
        uint64_t changes = 0;
        uint64_t rewrites = 0;
        bool operator==(const Counters& other) const {
            return changes == other.changes && rewrites == other.rewrites;
        }
    };

    // Zero for a lock file that holds no counters yet.
    Counters Read() const {
        Counters counters;
        char text[80] = {};
        ssize_t n = pread(fd_, text, sizeof text - 1, 0);
        if (n <= 0) return counters;
        text[n] = '\0';
        std::sscanf(text, "changes %" SCNu64 " rewrites %" SCNu64, &counters.changes, &counters.rewrites);
        return counters;
    }

    // Only the programs now running compare them, so they are not synced.
    void Write(const Counters& counters) const {
        char text[80];
        int n = std::snprintf(text, sizeof text, "changes %020" PRIu64 " rewrites %020" PRIu64 "\n",
                              counters.changes, counters.rewrites);
        if (pwrite(fd_, text, static_cast<size_t>(n), 0) != n) {
            // A reader then goes by the files' identities alone.
        }
    }

private:
    int fd_ = -1;
};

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
        text->resize(static_cast<size_t>(info.st_size));
    }
    size_t done = 0;
    while (ok) {
        if (done == text->size()) text->resize(done + 65536);  // it grew since fstat
        ssize_t n = read(fd, text->data() + done, text->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = "cannot read " + path + ": " + std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else if ((done += static_cast<size_t>(n)) > static_cast<size_t>(kMaxFileSize)) {
            *error = path + " is larger than 256 MB";
            ok = false;
        }
    }
    close(fd);
    text->resize(ok ? done : 0);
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

// The registry of a folder as one program sees it, and what it was read from.
struct Registry {
    std::string folder;  // empty: nothing read yet
    Key root;
    FileIdentity base;
    FileIdentity journal;
    size_t journalApplied = 0;  // bytes of the journal in root, 0 when it follows another base
    FileLock::Counters counters;
};

Registry g_cache;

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

// Brings g_cache up to date with the files of the machine, reading only
// what changed since.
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

// True when registry.journal is gone. A test can make the removal fail.
bool RemoveJournal() {
    if (standin::IsFailing("unlink registry.journal")) return false;
    const standin::Descriptor machine = standin::OpenMachineFolder();
    return unlinkat(machine.get(), "registry.journal", 0) == 0 || errno == ENOENT;
}

// Puts one change, in the text of changes, on disk: appended to the journal
// while that stays small beside registry.reg, else as a whole new
// registry.reg. g_cache.root already holds the change.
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

// Runs read(const Key& root) on the current registry under a shared lock.
template <class Read>
LSTATUS WithRegistry(Read read) {
    FileLock lock(false);
    if (!lock.held()) return ERROR_CANTREAD;
    Refresh(lock);
    return read(static_cast<const Key&>(g_cache.root));
}

// Runs change(Key& root, std::string* change) under an exclusive lock. The
// change is made on root and said in *change, in the text of changes, which
// stays empty when nothing changed.
template <class Change>
LSTATUS ChangeRegistry(Change change) {
    FileLock lock(true);
    if (!lock.held()) return ERROR_CANTWRITE;
    Refresh(lock);
    std::string text;
    LSTATUS status = change(g_cache.root, &text);
    if (status == ERROR_SUCCESS && !text.empty()) status = Persist(lock, text);
    // What is in memory and not on disk is read again at the next call.
    if (status == ERROR_CANTWRITE) g_cache.folder.clear();
    return status;
}

// ------------------------------------------------------------ handles

// What a handle stands for during one call.
struct Target {
    std::vector<std::string> path;
    REGSAM access = 0;
    bool deleted = false;
};

REGSAM MapAccess(REGSAM access) {
    if (access & (kGenericAll | kMaximumAllowed)) access |= KEY_ALL_ACCESS;
    if (access & (kGenericRead | kGenericExecute)) access |= KEY_READ;
    if (access & kGenericWrite) access |= KEY_WRITE;
    return access;
}

LSTATUS LookUp(HKEY key, Target* target) {
    if (key == HKEY_LOCAL_MACHINE) {
        target->path.clear();
        target->access = KEY_ALL_ACCESS;
        target->deleted = false;
        return ERROR_SUCCESS;
    }
    if (!key || g_handles.count(key) == 0 || key->magic != kKeyMagic) return ERROR_INVALID_HANDLE;
    target->path = key->path;
    target->access = key->access;
    target->deleted = key->deleted;
    return ERROR_SUCCESS;
}

// Splits a subkey path: '\' between names; doubled and trailing '\' count
// for nothing, as in Wine.
LSTATUS SplitSubKey(const char* subKey, std::vector<std::string>* names) {
    names->clear();
    if (!subKey || !*subKey) return ERROR_SUCCESS;
    size_t length = strnlen(subKey, kMaxSubKeyLength + 1);
    if (length > kMaxSubKeyLength) return ERROR_INVALID_PARAMETER;
    std::string_view s(subKey, length);
    if (s.front() == '\\') return ERROR_BAD_PATHNAME;
    if (s.back() == '\\') s.remove_suffix(1);
    while (true) {
        size_t end = s.find('\\');
        std::string_view name = s.substr(0, end);
        if (name.size() > standin::regedit4::kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
        if (!standin::regedit4::IsWritableName(name)) return ERROR_INVALID_NAME;
        if (!name.empty()) names->emplace_back(name);
        if (end == std::string_view::npos) break;
        s.remove_prefix(end + 1);
    }
    return ERROR_SUCCESS;
}

// The key a call starts from and the names of the path below it.
LSTATUS LookUpSubKey(HKEY key, const char* subKey, Target* parent, std::vector<std::string>* names) {
    LSTATUS status = LookUp(key, parent);
    if (status != ERROR_SUCCESS) return status;
    return SplitSubKey(subKey, names);
}

LSTATUS CheckValueName(const char* valueName) {
    if (!valueName) return ERROR_SUCCESS;
    size_t length = strnlen(valueName, standin::regedit4::kMaxValueNameLength + 1);
    if (length > standin::regedit4::kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
    if (!standin::regedit4::IsWritableName(std::string_view(valueName, length)))
        return ERROR_INVALID_NAME;
    return ERROR_SUCCESS;
}

bool IsAtOrBelow(const std::vector<std::string>& path, const std::vector<std::string>& top) {
    if (path.size() < top.size()) return false;
    for (size_t i = 0; i < top.size(); ++i)
        if (!standin::regedit4::NamesEqual(path[i], top[i])) return false;
    return true;
}

void MarkDeleted(const std::vector<std::string>& top) {
    for (StandinKey* handle : g_handles)
        if (IsAtOrBelow(handle->path, top)) handle->deleted = true;
}

HKEY NewHandle(std::vector<std::string> path, REGSAM access) {
    StandinKey* handle = new StandinKey;
    handle->path = std::move(path);
    handle->access = MapAccess(access);
    g_handles.insert(handle);
    return handle;
}

// The key a handle stands for in root, or null when it was deleted.
template <class K>
K* Resolve(K* root, const Target& target) {
    if (target.deleted) return nullptr;
    return standin::regedit4::FindPath(root, target.path);
}

LSTATUS DeleteKey(const Target& parent, const std::vector<std::string>& names, bool tree) {
    std::vector<std::string> path = parent.path;
    LSTATUS status = ChangeRegistry([&](Key& root, std::string* change) -> LSTATUS {
        Key* base = Resolve(&root, parent);
        if (!base) return ERROR_KEY_DELETED;
        Key* container = base;
        for (size_t i = 0; i + 1 < names.size(); ++i) {
            container = standin::regedit4::FindSubkey(container, names[i]);
            if (!container) return ERROR_FILE_NOT_FOUND;
        }
        if (names.empty()) {
            if (parent.path.empty()) return ERROR_ACCESS_DENIED;  // the root itself
            path.pop_back();
            container = standin::regedit4::FindPath(&root, path);
            path.push_back(base->name);
        } else {
            path.insert(path.end(), names.begin(), names.end());
        }
        const Key* doomed = standin::regedit4::FindSubkey(container, path.back());
        if (!doomed) return ERROR_FILE_NOT_FOUND;
        if (!tree && !doomed->subkeys.empty()) return ERROR_ACCESS_DENIED;
        *change = standin::regedit4::DeletedKeyLine(path);
        standin::regedit4::RemoveSubkey(container, path.back());
        return ERROR_SUCCESS;
    });
    if (status == ERROR_SUCCESS) MarkDeleted(path);
    return status;
}

}  // namespace

// ------------------------------------------------------------ the calls

extern "C" {

LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass,
                               DWORD options, REGSAM access,
                               const SECURITY_ATTRIBUTES* security, PHKEY result,
                               LPDWORD disposition) {
    (void)reserved;
    (void)keyClass;  // classes are not kept
    (void)options;   // volatile keys are kept like the others
    (void)security;
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard<std::mutex> guard(g_mutex);
    Target parent;
    std::vector<std::string> names;
    LSTATUS status = LookUpSubKey(key, subKey, &parent, &names);
    if (status != ERROR_SUCCESS) return status;
    if (parent.path.size() + names.size() > standin::regedit4::kMaxDepth)
        return ERROR_INVALID_PARAMETER;

    std::vector<std::string> path = parent.path;
    bool created = false;
    status = ChangeRegistry([&](Key& root, std::string* change) -> LSTATUS {
        Key* k = Resolve(&root, parent);
        if (!k) return ERROR_KEY_DELETED;
        for (const std::string& name : names) {
            k = standin::regedit4::AddSubkey(k, name, &created);
            path.push_back(k->name);
        }
        if (created) *change = standin::regedit4::KeyLine(path);
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    *result = NewHandle(std::move(path), access);
    // With no name below the key, Wine says the key it opens again was created.
    if (disposition) *disposition = created || names.empty() ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access,
                             PHKEY result) {
    (void)options;
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard<std::mutex> guard(g_mutex);
    Target parent;
    std::vector<std::string> names;
    LSTATUS status = LookUpSubKey(key, subKey, &parent, &names);
    if (status != ERROR_SUCCESS) return status;

    std::vector<std::string> path = parent.path;
    status = WithRegistry([&](const Key& root) -> LSTATUS {
        const Key* k = Resolve(&root, parent);
        if (!k) return ERROR_KEY_DELETED;
        for (const std::string& name : names) {
            k = standin::regedit4::FindSubkey(k, name);
            if (!k) return ERROR_FILE_NOT_FOUND;
            path.push_back(k->name);
        }
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    *result = NewHandle(std::move(path), access);
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type,
                              const BYTE* data, DWORD dataSize) {
    (void)reserved;
    std::lock_guard<std::mutex> guard(g_mutex);
    Target target;
    LSTATUS status = LookUp(key, &target);
    if (status != ERROR_SUCCESS) return status;
    if (!(target.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    status = CheckValueName(valueName);
    if (status != ERROR_SUCCESS) return status;
    if (!data && dataSize != 0) return ERROR_NOACCESS;
    if (dataSize > standin::regedit4::kMaxValueSize) return ERROR_INVALID_PARAMETER;

    Value value;
    value.name = valueName ? valueName : "";
    value.type = type;
    if (dataSize) value.data.assign(reinterpret_cast<const char*>(data), dataSize);
    return ChangeRegistry([&](Key& root, std::string* change) -> LSTATUS {
        Key* k = Resolve(&root, target);
        if (!k) return ERROR_KEY_DELETED;
        *change = standin::regedit4::KeyLine(target.path) + standin::regedit4::ValueLine(value);
        standin::regedit4::SetValue(k, value.name, value.type, value.data);
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type,
                                LPBYTE data, LPDWORD dataSize) {
    if (reserved) return ERROR_INVALID_PARAMETER;
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(g_mutex);
    Target target;
    LSTATUS status = LookUp(key, &target);
    if (status != ERROR_SUCCESS) return status;
    if (!(target.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    std::string name = valueName ? valueName : "";

    return WithRegistry([&](const Key& root) -> LSTATUS {
        const Key* k = Resolve(&root, target);
        if (!k) return ERROR_KEY_DELETED;
        const Value* value = standin::regedit4::FindValue(k, name);
        if (!value) return ERROR_FILE_NOT_FOUND;
        DWORD size = static_cast<DWORD>(value->data.size());
        if (type) *type = value->type;
        if (!dataSize) return ERROR_SUCCESS;
        DWORD room = *dataSize;
        *dataSize = size;
        if (!data) return ERROR_SUCCESS;
        if (room < size) return ERROR_MORE_DATA;
        if (size) std::memcpy(data, value->data.data(), size);
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR valueName) {
    std::lock_guard<std::mutex> guard(g_mutex);
    Target target;
    LSTATUS status = LookUp(key, &target);
    if (status != ERROR_SUCCESS) return status;
    if (!(target.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    std::string name = valueName ? valueName : "";

    return ChangeRegistry([&](Key& root, std::string* change) -> LSTATUS {
        Key* k = Resolve(&root, target);
        if (!k) return ERROR_KEY_DELETED;
        if (!standin::regedit4::RemoveValue(k, name)) return ERROR_FILE_NOT_FOUND;
        *change = standin::regedit4::KeyLine(target.path) + standin::regedit4::DeletedValueLine(name);
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(g_mutex);
    Target parent;
    std::vector<std::string> names;
    LSTATUS status = LookUpSubKey(key, subKey, &parent, &names);
    if (status != ERROR_SUCCESS) return status;
    return DeleteKey(parent, names, false);
}

// Deletes the key and everything below it; with no subkey name, empties the
// key of the handle and keeps it.
LSTATUS WINAPI RegDeleteTreeA(HKEY key, LPCSTR subKey) {
    std::lock_guard<std::mutex> guard(g_mutex);
    Target parent;
    std::vector<std::string> names;
    LSTATUS status = LookUpSubKey(key, subKey, &parent, &names);
    if (status != ERROR_SUCCESS) return status;
    if (subKey) return DeleteKey(parent, names, true);
    std::vector<std::vector<std::string>> emptied;
    status = ChangeRegistry([&](Key& root, std::string* change) -> LSTATUS {
        Key* k = Resolve(&root, parent);
        if (!k) return ERROR_KEY_DELETED;
        // The key stays, emptied: its subkeys go, then its values.
        for (const Key& child : k->subkeys) {
            emptied.push_back(parent.path);
            emptied.back().push_back(child.name);
            *change += standin::regedit4::DeletedKeyLine(emptied.back());
        }
        if (!k->values.empty()) {
            *change += standin::regedit4::KeyLine(parent.path);
            for (const Value& value : k->values) *change += standin::regedit4::DeletedValueLine(value.name);
        }
        for (const std::vector<std::string>& path : emptied) standin::regedit4::RemoveSubkey(k, path.back());
        while (!k->values.empty()) {
            const std::string name = k->values.back().name;
            standin::regedit4::RemoveValue(k, name);
        }
        return ERROR_SUCCESS;
    });
    for (const std::vector<std::string>& path : emptied) MarkDeleted(path);
    return status;
}

LSTATUS WINAPI RegCloseKey(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> guard(g_mutex);
    if (!key || g_handles.erase(key) == 0) return ERROR_INVALID_HANDLE;
    key->magic = 0;
    delete key;
    return ERROR_SUCCESS;
}

}  // extern "C"

namespace standin {

bool ReadMachineRegistry(const std::string& machineFolder, regedit4::Key* root, std::string* error) {
    Registry registry;
    if (!ReadRegistry(machineFolder, &registry, error)) return false;
    *root = std::move(registry.root);
    return true;
}

}  // namespace standin
