// The registry's store on disk: see registry_store.h.
#include "registry_store.h"
#include "change_record.h"
#include "host_files.h"
#include "registry_files.h"
#include "registry_journal.h"
#include "regedit4_format.h"
#include "machine_code_page.h"
#include "standin.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace standin {
namespace {

using registry::Key;

// The journal may grow to this part of registry.reg before the two become
// one file again: a rewrite then pays for that many bytes of changes.
constexpr off_t kJournalShare = 8;
// Below this size registry.reg is always written whole: that costs little
// more than the syncs an append needs, and keeps a small machine one file.
constexpr off_t kSmallestJournaledRegistry = 64 * 1024;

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

// The index of registry.reg's text written beside it, for the registry.reg
// now there (of status info), which it must be. A registry.reg it cannot
// index, or an index that cannot be written, leaves an index that names
// another registry.reg, which no program uses.
void WriteIndex(std::string_view text, const struct stat& info, uint64_t checksum) {
    std::string index;
    if (BuildRegistryIndex(text, info, checksum, &index)) standin::ReplaceMachineFile(kIndexName, index);
}

// The same from where Write() put each section of a text of textSize bytes.
void WriteIndex(const std::vector<standin::regedit4::SectionPlace>& places, size_t textSize, const struct stat& info,
                uint64_t checksum) {
    std::string index;
    if (BuildRegistryIndex(places, textSize, info, checksum, &index)) standin::ReplaceMachineFile(kIndexName, index);
}

// registry.reg becomes text, whole or not at all, with its index beside it;
// *written is what it is now.
bool WriteTemporaryAndRename(const std::string& text, const std::vector<standin::regedit4::SectionPlace>& places,
                             uint64_t checksum, FileIdentity* written) {
    struct stat info;
    if (!standin::ReplaceMachineFile("registry.reg", text, &info)) return false;
    *written = IdentityOf(info);
    // The index names the file as the rename left it.
    const standin::Descriptor machine = standin::OpenMachineFolder();
    if (machine.valid() && fstatat(machine.get(), "registry.reg", &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        static_cast<uint64_t>(info.st_ino) == static_cast<uint64_t>(written->inode))
        WriteIndex(places, text.size(), info, checksum);
    return true;
}

// Whether fd, just opened for reading, may be read: a regular file of one
// name that the host's memory can hold (its status in *info). An absent file
// (fd < 0 with ENOENT) is no fault; *absent says so.
bool MayRead(int fd, const std::string& path, struct stat* info, bool* absent, std::string* error) {
    *absent = fd < 0 && errno == ENOENT;
    if (fd < 0) {
        if (!*absent)
            *error = "cannot open " + path + ": " +
                     (errno == EMLINK ? "it has more than one name (hard links)" : std::strerror(errno));
        return false;
    }
    if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
        *error = path + " is not a regular file";
        return false;
    }
    return FitsInMemory(path, static_cast<uint64_t>(info->st_size), kRegistryMemoryFactor, PhysicalMemory(), error);
}

// Reads a whole file from fd (which it closes); *identity is the version
// read. An absent file (fd < 0 with ENOENT) is empty text.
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
        // It may have grown since fstat: memory bounds what is read.
        const uint64_t limit = static_cast<uint64_t>(static_cast<double>(PhysicalMemory()) / kRegistryMemoryFactor);
        if (!standin::ReadAll(fd, text, static_cast<size_t>(std::min<uint64_t>(limit, SIZE_MAX)))) {
            *error = errno == EFBIG ? path + " grew larger than this host's memory can read"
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

// registry.reg of folder, open as fd (of status info), through its index;
// null when it has none that fits.
std::shared_ptr<const IndexedRegistry> ThroughIndex(const std::string& folder, int fd, const struct stat& info) {
    const standin::Descriptor index(standin::OpenMachineFile(folder, kIndexName, O_RDONLY));
    std::string why;
    return IndexedRegistry::Open(fd, info, index.get(), &why);
}

// Makes the index of the registry.reg of this program's machine, read whole
// just now as the version of status read (whose bytes have that checksum),
// for the programs after this one.
void IndexAfterReading(const FileIdentity& read, uint64_t checksum) {
    const standin::Descriptor fd(standin::OpenMachineFile("registry.reg", O_RDONLY));
    struct stat info;
    if (!fd.valid() || fstat(fd.get(), &info) != 0 || !SameFile(IdentityOf(info), read) || info.st_size == 0) return;
    void* text = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_SHARED, fd.get(), 0);
    if (text == MAP_FAILED) return;
    WriteIndex(std::string_view(static_cast<const char*>(text), static_cast<size_t>(info.st_size)), info, checksum);
    munmap(text, static_cast<size_t>(info.st_size));
}

// Parses registry.reg from fd (which it closes) as it reads it, so that a
// large registry is in memory once, as a tree; *identity is the version read
// and *checksum the checksum of its bytes; *format says whether an earlier
// version wrote it, in earlierCodePage. With indexed, one of this version
// that has an index is read through it instead (*indexed). An absent file
// (fd < 0 with ENOENT) is an empty registry.
bool ReadRegistryFile(const std::string& folder, int fd, const std::string& path, Key* root, FileIdentity* identity,
                      uint64_t* checksum, UINT earlierCodePage, standin::regedit4::FileFormat* format,
                      std::shared_ptr<const IndexedRegistry>* indexed, std::string* error) {
    *format = standin::regedit4::FileFormat::kCurrent;
    *root = Key();
    *identity = FileIdentity();
    *checksum = 0;
    struct stat info;
    if (indexed) {
        indexed->reset();
        if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) *indexed = ThroughIndex(folder, fd, info);
        if (*indexed) {
            *root = (*indexed)->Root();
            *identity = IdentityOf(info);
            *checksum = (*indexed)->checksum();
            close(fd);
            return true;
        }
    }
    bool absent = false;
    bool ok = MayRead(fd, path, &info, &absent, error);
    if (absent) return true;
    if (fd < 0) return false;
    standin::regedit4::ParseError fault;
    journal::ContentHash hash;
    if (ok && !standin::regedit4::ParseFile(fd, root, &fault, &hash, earlierCodePage, format)) {
        *error = FaultOf(path, fault);
        ok = false;
    }
    close(fd);
    if (ok) {
        *identity = IdentityOf(info);
        *checksum = hash.Sum();
        if (indexed && *format == standin::regedit4::FileFormat::kCurrent && folder == MachineRoot())
            IndexAfterReading(*identity, *checksum);
    }
    return ok;
}

// ------------------------------------------------------------ the journal

journal::Base BaseOf(const Registry& registry) {
    return journal::Base{static_cast<uint64_t>(registry.base.size), registry.baseChecksum};
}

std::string TimeText(const timespec& time) {
    char text[64];
    struct tm local;
    const time_t seconds = time.tv_sec;
    if (!localtime_r(&seconds, &local) || !std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local))
        return std::to_string(static_cast<long long>(time.tv_sec));
    return text;
}

// Whether the journal's changes follow registry.base. False also when they
// cannot be tied to it: *error then says why, so that no change is dropped
// unsaid.
bool Follows(std::string_view text, const Registry& registry, const std::string& journalPath, bool* old,
             std::string* error) {
    const journal::HeaderSays says = journal::ReadHeader(text);
    const FileIdentity& base = registry.base;
    *old = says.kind == journal::HeaderSays::kOldIdentity;
    switch (says.kind) {
        case journal::HeaderSays::kContent: {
            if (base.exists && says.base.size == static_cast<uint64_t>(base.size) &&
                says.base.checksum == registry.baseChecksum)
                return true;
            // Written anew with these changes in it: a crash left the journal.
            if (base.exists && journal::WentInto(text, BaseOf(registry))) return false;
            const size_t changes = journal::ChangeCount(text);
            const std::string held = std::to_string(changes) + (changes == 1 ? " change" : " changes");
            char follows[160];
            std::snprintf(follows, sizeof follows, "a registry.reg of %" PRIu64 " bytes with checksum %016" PRIx64,
                          says.base.size, says.base.checksum);
            if (!base.exists) {
                *error = journalPath + " holds " + held + " to " + follows + ", and registry.reg is missing. To keep "
                         "them, put that registry.reg back; to go on without them, remove " + journalPath;
                return false;
            }
            // The header's second line, without its CRLF, for this registry.reg.
            const std::string header = journal::Header(BaseOf(registry));
            const size_t second = header.find("\r\n") + 2;
            const std::string line = header.substr(second, header.size() - second - 2);
            char now[96];
            std::snprintf(now, sizeof now, "%jd bytes with checksum %016" PRIx64, static_cast<intmax_t>(base.size),
                          registry.baseChecksum);
            *error = "registry.reg was changed since registry.journal was written (by hand, or replaced by another "
                     "file): the journal's " + held + " follow " + follows + ", and this one is of " + now +
                     ". To keep those changes on top of this registry.reg, make line 2 of " + journalPath + " read \"" +
                     line + "\"; to go on without them, remove " + journalPath;
            return false;
        }
        case journal::HeaderSays::kOldIdentity:
            // Written by an earlier version, which named registry.reg by its
            // place on the disk: its size and time still tell it.
            if (base.exists && says.base.size == static_cast<uint64_t>(base.size) &&
                says.modified.tv_sec == base.modified.tv_sec && says.modified.tv_nsec == base.modified.tv_nsec)
                return true;
            *error = journalPath + " was written by an earlier version for a registry.reg of " +
                     std::to_string(says.base.size) + " bytes last changed " + TimeText(says.modified) +
                     ", and this one is not it (or was copied without its time: cp -a keeps it). "
                     "To keep its changes, put that registry.reg back, or give this one that time; "
                     "to go on without them, remove registry.journal";
            return false;
        case journal::HeaderSays::kUnknown:
            break;
    }
    *error = journalPath + ": line 2: no header that names the registry.reg it follows";
    return false;
}

[[noreturn]] void Unreadable(const std::string& error) {
    standin::Fatal("cannot read the registry: " + error + " (the file is left as it is)");
}

}  // namespace

namespace {

// registry.reg alone as read with the code page of an earlier version's
// text.
bool ReadBaseAs(const std::string& folder, UINT earlierCodePage, Registry* registry, bool throughIndex,
                std::string* error) {
    standin::regedit4::FileFormat format = standin::regedit4::FileFormat::kCurrent;
    if (!ReadRegistryFile(folder, OpenRegistryFile(folder), RegistryFile(folder), &registry->root, &registry->base,
                          &registry->baseChecksum, earlierCodePage, &format,
                          throughIndex ? &registry->indexed : nullptr, error))
        return false;
    if (!throughIndex) registry->indexed.reset();
    registry->earlierFormat = format == standin::regedit4::FileFormat::kEarlier;
    registry->earlierCodePage = earlierCodePage;
    return true;
}

// registry.reg and its journal as read with the code page of an earlier
// version's text.
bool ReadRegistryAs(const std::string& folder, UINT earlierCodePage, Registry* registry, bool throughIndex,
                    std::string* error) {
    registry->folder.clear();
    if (!ReadBaseAs(folder, earlierCodePage, registry, throughIndex, error)) return false;

    std::string text;
    standin::regedit4::ParseError fault;
    const std::string journalPath = JournalFile(folder);
    if (!ReadWholeFile(OpenJournal(folder, false), journalPath, &text, &registry->journal, error)) return false;
    registry->journalApplied = 0;
    registry->journalOld = false;
    const size_t committed = journal::CommittedLength(text);
    bool old = false;
    if (committed > 0) {
        std::string refusal;
        if (!Follows(text, *registry, journalPath, &old, &refusal)) {
            if (!refusal.empty()) {
                *error = refusal;
                return false;
            }
        } else {
            if (!standin::regedit4::ApplyChanges(std::string_view(text).substr(0, committed), &registry->root,
                                                 &fault, 0, earlierCodePage)) {
                *error = FaultOf(journalPath, fault);
                return false;
            }
            registry->journalApplied = committed;
            registry->journalOld = old;
        }
    }
    registry->folder = folder;
    return true;
}

}  // namespace

bool ReadRegistry(const std::string& folder, Registry* registry, std::string* error, bool throughIndex) {
    if (!ReadRegistryAs(folder, kWesternCodePage, registry, throughIndex, error)) return false;
    // An earlier version's text is ANSI of the code page it names itself,
    // which the names of its way there, in ASCII, tell whatever it is.
    const UINT codePage = registry->earlierFormat ? CodePageOf(registry->root) : kWesternCodePage;
    return codePage == kWesternCodePage || ReadRegistryAs(folder, codePage, registry, throughIndex, error);
}

Registry g_cache;

namespace {
ChangeObserver g_observer = nullptr;
}  // namespace

void ObserveRegistryChanges(ChangeObserver observer) { g_observer = observer; }

void TellObserver(const registry::Changes& changes) {
    if (!g_observer) return;
    for (const registry::Change& change : changes) g_observer(change);
}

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
        const size_t committed = journal::CommittedLength(text);
        if (read.inode == journal.inode && committed >= cache.journalApplied) {
            standin::regedit4::ParseError fault;
            if (!standin::regedit4::ApplyChanges(std::string_view(text).substr(0, committed), &cache.root, &fault,
                                                 cache.journalApplied, cache.earlierCodePage))
                Unreadable(FaultOf(path, fault));
            cache.journal = read;
            cache.journalApplied = committed;
            cache.counters = counters;
            return;
        }
    }
    if (!ReadRegistry(folder, &cache, &error, true)) Unreadable(error);
    cache.counters = counters;
}

namespace {

// True when registry.journal is gone. A test can make the removal fail.
bool RemoveJournal() {
    if (standin::IsFailing("unlink registry.journal")) return false;
    const standin::Descriptor machine = standin::OpenMachineFolder();
    return unlinkat(machine.get(), "registry.journal", 0) == 0 || errno == ENOENT;
}

// Empties a journal that cannot be removed: one of an earlier version
// would else be refused as soon as registry.reg is written anew.
void EmptyJournal() {
    const int fd = standin::OpenMachineFile("registry.journal", O_WRONLY);
    if (fd < 0) return;
    if (standin::IsFailing("truncate registry.journal") || ftruncate(fd, 0) != 0) {
        // It stays; a reader says why it cannot apply it.
    }
    close(fd);
}

// Appends to the journal the line that names the registry.reg it goes into.
// Should it fail, a journal left by a crash is refused with a message.
void SayWrittenInto(const std::string& folder, const journal::Base& base) {
    const int fd = OpenJournal(folder, true);
    if (fd < 0) return;
    const std::string line = journal::WrittenIntoLine(base);
    if (!standin::WriteAll(fd, line.data(), line.size()) || fdatasync(fd) != 0) {
        // Said at the next read, if it comes to that.
    }
    close(fd);
}

// What the upgrade of an earlier version's registry.reg did.
std::string UpgradeNotice(const Registry& registry) {
    return registry.folder + "/registry.reg was an earlier version's REGEDIT4 text, ANSI of code page " +
           std::to_string(registry.earlierCodePage) +
           ": written anew as this version's, each name and string as the ANSI calls read it";
}

// Writes registry.reg anew from registry->root, and drops the journal it
// holds; an earlier version's file so upgraded is said on standard error
// when tell.
bool WriteAnew(Registry* registry, bool tell) {
    Registry& cache = *registry;
    const std::string notice = cache.earlierFormat ? UpgradeNotice(cache) : "";
    std::vector<standin::regedit4::SectionPlace> places;
    const std::string text = standin::regedit4::Write(cache.root, &places);
    const uint64_t checksum = journal::Checksum(text);
    // The journal says first which file it goes into, in case it stays.
    if (cache.journal.exists) SayWrittenInto(cache.folder, journal::Base{text.size(), checksum});
    FileIdentity written;
    if (!WriteTemporaryAndRename(text, places, checksum, &written)) return false;
    cache.base = written;
    cache.baseChecksum = checksum;
    // The new registry.reg holds every change: the change has landed. The
    // journal follows the old file; one that cannot be removed is applied
    // by no reader (emptied, in case it is of an earlier version), and
    // the next append starts it over.
    if (cache.journal.exists) {
        if (RemoveJournal())
            cache.journal = FileIdentity();
        else
            EmptyJournal();
    }
    cache.journalApplied = 0;
    cache.journalOld = false;
    cache.earlierFormat = false;
    if (tell && !notice.empty()) standin::ReportMachineFailure(notice);
    return true;
}

// WriteAnew of the cache under the lock held, counted with the counters
// the change brings.
bool RewriteUnderLock(const FileLock& lock, FileLock::Counters counters, bool tell) {
    if (!WriteAnew(&g_cache, tell)) return false;
    ++counters.rewrites;
    lock.Write(counters);
    g_cache.counters = counters;
    return true;
}

}  // namespace

LSTATUS Persist(const FileLock& lock, const registry::Changes& changes) {
    Registry& cache = g_cache;
    const std::string& folder = cache.folder;
    const std::string record = journal::ChangeText(changes) + journal::kEndOfChange;
    // A recorded run's changes stay in the journal, which registry.reg
    // follows as it was when the run began.
    const bool recorded = record::Recording();
    if (recorded) record::NoteRegistryChanges(changes);
    FileLock::Counters counters = cache.counters;
    ++counters.changes;

    const journal::Base base = BaseOf(cache);
    const size_t journalSize = cache.journalApplied > 0 ? cache.journalApplied : journal::Header(base).size();
    // A journal of an earlier version is not appended to, nor is a journal
    // to an earlier version's registry.reg: the change writes registry.reg
    // anew with it, and the next journal is of this version.
    const bool append = cache.base.exists && !cache.journalOld && !cache.earlierFormat &&
                        (recorded || (cache.base.size >= kSmallestJournaledRegistry &&
                                      static_cast<off_t>(journalSize + record.size()) <= cache.base.size / kJournalShare));
    if (append) {
        int fd = OpenJournal(folder, true);
        if (fd < 0) {
            standin::ReportMachineFailure("cannot append a change to " + JournalFile(folder) + ": " +
                                          std::strerror(errno));
            return ERROR_CANTWRITE;
        }
        // A journal of an older registry.reg starts over; a change cut short goes.
        const bool fresh = cache.journalApplied == 0;
        const off_t keep = fresh ? 0 : static_cast<off_t>(cache.journalApplied);
        struct stat info;
        bool ok = fstat(fd, &info) == 0;
        if (ok && info.st_size != keep) ok = ftruncate(fd, keep) == 0;
        const std::string text = fresh ? journal::Header(base) + record : record;
        if (ok && standin::IsFailing("append registry.journal")) {
            errno = EIO;
            ok = false;
        }
        ok = ok && standin::WriteAll(fd, text.data(), text.size()) && fdatasync(fd) == 0 && fstat(fd, &info) == 0;
        const int saved = ok ? 0 : errno;
        ok = close(fd) == 0 && ok;
        if (ok && fresh) ok = SyncMachineFolder();
        if (!ok) {
            standin::ReportMachineFailure("cannot append a change to " + JournalFile(folder) + ": " +
                                          std::strerror(saved != 0 ? saved : errno));
            return ERROR_CANTWRITE;
        }
        cache.journal = IdentityOf(info);
        cache.journalApplied = static_cast<size_t>(info.st_size);
        lock.Write(counters);
        cache.counters = counters;
        return ERROR_SUCCESS;
    }
    return RewriteUnderLock(lock, counters, true) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

void FoldJournal() {
    // Looked at first: most journals stay, and their registry is not read for it.
    const standin::Descriptor machine = standin::OpenMachineFolder();
    struct stat base, journal;
    if (!machine.valid() || fstatat(machine.get(), "registry.journal", &journal, AT_SYMLINK_NOFOLLOW) != 0) return;
    const bool baseThere = fstatat(machine.get(), "registry.reg", &base, AT_SYMLINK_NOFOLLOW) == 0;
    if (baseThere && base.st_size >= kSmallestJournaledRegistry && journal.st_size <= base.st_size / kJournalShare)
        return;
    FileLock lock(true);
    if (!lock.held() || record::Recording()) return;
    Refresh(lock);
    Registry& cache = g_cache;
    if (!cache.base.exists || cache.journalApplied == 0) return;
    RewriteUnderLock(lock, cache.counters, true);
}

bool MarkRegistry(RegistryMark* mark, std::string* error) {
    FileLock lock(false);
    if (!lock.held()) {
        *error = "cannot lock " + MachineRoot() + "/registry.lock";
        return false;
    }
    Registry registry;
    if (!ReadRegistry(MachineRoot(), &registry, error, true)) return false;
    mark->base = registry.base;
    mark->journalLength = registry.journalApplied;
    return true;
}

bool RegistryHistory::Open(const std::string& folder, const RegistryMark& mark, std::string* error) {
    journal_.clear();
    markLength_ = 0;
    fromNothing_ = !mark.base.exists;
    Registry& registry = registry_;
    registry = Registry();
    registry.folder = folder;
    if (fromNothing_) return true;
    const std::string path = RegistryFile(folder);
    // As ReadRegistry reads it: an earlier version's text in the code page it names.
    for (UINT codePage = kWesternCodePage;;) {
        if (!ReadBaseAs(folder, codePage, &registry, true, error)) return false;
        const UINT named = registry.earlierFormat ? CodePageOf(registry.root) : kWesternCodePage;
        if (named == codePage) break;
        codePage = named;
    }
    if (!SameFile(registry.base, mark.base)) {
        *error = path + " was written anew since the mark, so that what the registry was then is not known "
                 "(a run is recorded while " + folder + "/" + record::kRecordName + " is there)";
        return false;
    }
    const std::string journalPath = JournalFile(folder);
    std::string text;
    if (!ReadWholeFile(OpenJournal(folder, false), journalPath, &text, &registry.journal, error)) return false;
    const size_t committed = journal::CommittedLength(text);
    bool old = false;
    std::string refusal;
    const bool follows = committed > 0 && Follows(text, registry, journalPath, &old, &refusal);
    if (!refusal.empty()) {
        *error = refusal;
        return false;
    }
    if (mark.journalLength > 0 && (!follows || committed < mark.journalLength)) {
        *error = journalPath + " is no longer the journal the mark was taken with";
        return false;
    }
    if (follows) text.resize(committed);
    else text.clear();
    standin::regedit4::ParseError fault;
    if (mark.journalLength > 0 &&
        !standin::regedit4::ApplyChanges(std::string_view(text).substr(0, mark.journalLength), &registry.root,
                                         &fault, 0, registry.earlierCodePage)) {
        *error = FaultOf(journalPath, fault);
        return false;
    }
    journal_ = std::move(text);
    markLength_ = mark.journalLength;
    return true;
}

bool RegistryHistory::Advance(std::string* error) {
    if (fromNothing_) {
        const std::string folder = registry_.folder;
        return ReadRegistry(folder, &registry_, error, true);
    }
    if (journal_.size() <= markLength_) return true;
    standin::regedit4::ParseError fault;
    if (!standin::regedit4::ApplyChanges(journal_, &registry_.root, &fault, markLength_, registry_.earlierCodePage)) {
        *error = FaultOf(JournalFile(registry_.folder), fault);
        return false;
    }
    markLength_ = journal_.size();
    return true;
}

bool UpgradeRegistry(std::string* said) {
    said->clear();
    FileLock lock(true);
    if (!lock.held()) return false;
    Refresh(lock);
    if (!g_cache.earlierFormat) return false;
    const std::string notice = UpgradeNotice(g_cache);
    if (!RewriteUnderLock(lock, g_cache.counters, false)) return false;
    *said = notice;
    return true;
}

}  // namespace standin
