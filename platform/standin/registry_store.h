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
// in regedit's own syntax (see regedit4_format.h) and synced, so that it
// costs what it changes, not the size of the registry. Once the journal would
// grow past an eighth of registry.reg, or when registry.reg is under 64 KB,
// the whole registry is written anew instead: a temporary file in the same
// folder, fsync, rename over registry.reg, fsync of the folder, and the
// journal goes (standin::ReplaceMachineFile). A small registry is thus always
// one whole file. Every file is opened beneath the machine's folder without
// following a link, and only when it has no other name (a hard link), which
// might be a file outside the machine (machine_folder.h). The journal names
// the registry.reg it follows by its size and checksum, which a copy keeps
// (registry_journal.h); a journal left beside the registry.reg it was
// written into is not applied, and one that follows no registry.reg there is
// (registry.reg changed by hand) is refused with how to keep or drop its
// changes; a change that a crash cut short (no "; end of change" line after
// it) is not applied either, and the next change cuts it off. A failed
// append is said on standard error.
//
// A registry.reg of an earlier version (REGEDIT4 text, ANSI of the code page
// the machine names) is read as it is and written anew, this version's, at
// the first change, which is said on standard error (make_machine prepare
// does it before a run, and says it there).
//
// A missing file is an empty HKEY_LOCAL_MACHINE; a file or journal that
// cannot be parsed, or whose changes cannot be tied to registry.reg, stops
// the program (standin::Fatal) and is never written. The files may be as
// large as the host's memory can read (registry_files.h).
#ifndef STANDIN_REGISTRY_STORE_H
#define STANDIN_REGISTRY_STORE_H

#include "registry_journal.h"
#include "registry_tree.h"
#include "code_page.h"
#include "standin.h"

#include <errno.h>
#include <sys/file.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace standin {

// What tells one version of a file from another.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified = {};
};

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

// The registry of a folder as one program sees it, and what it was read from.
struct Registry {
    std::string folder;  // empty: nothing read yet
    registry::Key root;
    FileIdentity base;
    uint64_t baseChecksum = 0;  // of registry.reg's bytes, which the journal names
    FileIdentity journal;
    size_t journalApplied = 0;  // bytes of the journal in root, 0 when it follows another base
    bool journalOld = false;    // the journal applied is of an earlier version
    // registry.reg (and so its journal) is an earlier version's text, ANSI
    // of earlierCodePage, which the first change writes anew.
    bool earlierFormat = false;
    UINT earlierCodePage = kWesternCodePage;
    FileLock::Counters counters;
};

extern Registry g_cache;

// Reads registry.reg and the journal that follows it: an earlier version's
// text in the code page it names.
bool ReadRegistry(const std::string& folder, Registry* registry, std::string* error);

// Writes an earlier version's registry.reg (and its journal) anew in this
// version's form, as the first change would; true, with *said saying so,
// when it did.
bool UpgradeRegistry(std::string* said);

// Brings g_cache up to date with the files of the machine, reading only
// what changed since.
void Refresh(const FileLock& lock);

// Puts one change, in the text of changes, on disk: appended to the journal
// while that stays small beside registry.reg, else as a whole new
// registry.reg. g_cache.root already holds the change.
LSTATUS Persist(const FileLock& lock, const std::string& change);

// Runs read(const Key& root) on the current registry under a shared lock.
template <class Read>
LSTATUS WithRegistry(Read read) {
    FileLock lock(false);
    if (!lock.held()) return ERROR_CANTREAD;
    Refresh(lock);
    return read(static_cast<const registry::Key&>(g_cache.root));
}

// Hears every change the registry calls make, in the order made: for tests.
using ChangeObserver = void (*)(const registry::Change& change);
void ObserveRegistryChanges(ChangeObserver observer);
void TellObserver(const registry::Changes& changes);

// Runs change(Key& root, registry::Changes* changes) under an exclusive
// lock. The change is made on root and said in *changes, which stays empty
// when nothing changed.
template <class Change>
LSTATUS ChangeRegistry(Change change) {
    FileLock lock(true);
    if (!lock.held()) return ERROR_CANTWRITE;
    Refresh(lock);
    registry::Changes changes;
    LSTATUS status = change(g_cache.root, &changes);
    if (status == ERROR_SUCCESS && !changes.empty()) {
        status = Persist(lock, journal::ChangeText(changes));
        if (status == ERROR_SUCCESS) TellObserver(changes);
    }
    // What is in memory and not on disk is read again at the next call.
    if (status == ERROR_CANTWRITE) g_cache.folder.clear();
    return status;
}

}  // namespace standin

#endif  // STANDIN_REGISTRY_STORE_H
