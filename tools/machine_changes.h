// The stand-in's simulated machine as the states of machine_state.h read it
// (natively): whole, or as needed; and a recorded run of it, whose change
// record (the stand-in's change_record.h) says which keys and files it
// changed and what they were before, so that only those are read and
// compared. Each acts on this program's machine, MachineRoot().
#ifndef TOOLS_MACHINE_CHANGES_H
#define TOOLS_MACHINE_CHANGES_H

#include "change_record.h"
#include "machine_state.h"
#include "registry_store.h"
#include "registry_tree.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The key of a tree as a state keeps it; a link with the key it stands for.
KeyState KeyStateOf(const standin::registry::Key& key, const std::string& path);

// The path below MACHINE/drives of a Windows path: C:\WINNT is "C/WINNT"
// (machine_reading.h's WindowsPath the other way).
std::string DrivesPathOf(const std::string& windowsPath);

// Reads the whole machine: every key of the registry as its programs see it,
// every folder and file of its drives (each file hashed with hashes, and with
// its bytes when no larger than kKeptFileSize with bytes). False, with *error.
bool ReadWholeMachine(MachineState* state, bool hashes, bool bytes, std::string* error);

// Reads this program's machine as needed: its registry from a tree, or as
// the registry calls read it now; its files as they are now, but those a
// record's notes say were otherwise at the mark, which are as the notes say.
class StandInReader : public MachineReader {
public:
    bool ReadKey(const std::string& path, KeyState* key) override;
    std::vector<std::string> SubkeyNames(const std::string& path) override;
    bool ReadFile(const std::string& path, FileState* file) override;

    // The registry read from root (kept by the caller); null: as the calls read it.
    void UseTree(const standin::registry::Key* root) { root_ = root; }
    // Files are hashed (for the run's report).
    void Hash(bool hashes) { hashes_ = hashes; }
    // The files as the notes say they were, by folded Windows path, brought
    // up to date by refresh before each file is read; null: as they are.
    using Notes = std::map<std::string, standin::record::FileNote>;
    void UseNotes(const Notes* notes, std::function<bool(std::string* error)> refresh = nullptr) {
        notes_ = notes;
        refresh_ = std::move(refresh);
    }
    // A file that cannot be read (it is never taken for one that is not
    // there); "" while every file could be.
    const std::string& fault() const { return fault_; }

private:
    const standin::registry::Key* root_ = nullptr;
    const Notes* notes_ = nullptr;
    std::function<bool(std::string* error)> refresh_;
    bool hashes_ = false;
    std::string fault_;
};

// A run of this program's machine, recorded from a mark on.
class RecordedRun {
public:
    // Begins to record the machine's run (keeping a record that is there,
    // or with fresh starting it over) and takes the mark.
    bool Start(bool fresh, std::string* error);
    // From a mark taken before (by machine_report snapshot).
    void From(const standin::record::Mark& mark) { mark_ = mark; }
    const standin::record::Mark& mark() const { return mark_; }
    // Whether Start made the record, which the one who made it ends.
    bool began() const { return began_; }

    // The machine as it was at the mark, read as needed: its registry read
    // once, at the first call; its files as the notes since say they were.
    // Null, with *error, when it cannot be read.
    StandInReader* AtMark(bool hashes, std::string* error);
    // Reads the registry on to what it is now (for a reader of the files
    // as they are too: Now()); the reader AtMark gave then reads it so.
    bool AdvanceToNow(std::string* error);
    // The machine as it is now: the registry as the calls read it, unless
    // AdvanceToNow read it.
    StandInReader* Now(bool hashes);

    // What the notes since the mark say changed.
    bool Changes(standin::record::Since* since, std::string* error);

    // The keys and files that changed since the mark (with those above them,
    // and all below a key deleted), read into a state unless it knows them.
    bool NeedChanged(MachineState* state, std::string* error);

private:
    bool ReadNotes(std::string* error);

    standin::record::Mark mark_;
    bool began_ = false;
    std::unique_ptr<standin::RegistryHistory> history_;
    bool advanced_ = false;
    uint64_t notesRead_ = UINT64_MAX;  // the record's size when its notes were read
    standin::record::Since since_;
    std::map<std::string, standin::record::FileNote> notes_;  // by folded Windows path
    StandInReader atMark_, now_;
};

// Every key and file the first state knows read into the second, so that
// both stand for the same parts of the machine and compare as wholes would.
void NeedKnown(const MachineState& from, MachineState* to);

#endif  // TOOLS_MACHINE_CHANGES_H
