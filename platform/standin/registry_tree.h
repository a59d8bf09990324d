// HKEY_LOCAL_MACHINE in memory: its keys and values, the index that finds
// them by name, and the link keys that stand for other keys.
//
// Names are UTF-8, as Windows' UTF-16 names converted (code_page.h), matched
// without regard to case as Windows matches them (name_case.h), and keep the
// case they were created with. A value's data is its exact bytes: the text
// of REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ in UTF-16LE, as Windows keeps
// it. A key finds its values and subkeys by name through an index, not by a
// scan.
//
// A link key (REG_OPTION_CREATE_LINK) stands for the key its value
// "SymbolicLinkValue" of type REG_LINK names: an absolute registry path,
// "\Registry\Machine\SYSTEM\ControlSet001", in UTF-16 without a final NUL.
// A path opened through a link reaches that key, so a change through either
// name is one change. The tree itself never follows a link: FindPath walks
// the names as they are; Walk follows the links met, as the calls do.
#ifndef STANDIN_REGISTRY_TREE_H
#define STANDIN_REGISTRY_TREE_H

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace standin::registry {

inline constexpr size_t kMaxKeyNameLength = 255;      // one path component, in UTF-16 units
inline constexpr size_t kMaxValueNameLength = 16383;  // in UTF-16 units
inline constexpr size_t kMaxDepth = 512;              // levels below the root
inline constexpr size_t kMaxValueSize = 1024 * 1024;  // NT 4 hives hold 1 MB values

inline constexpr const char* kLinkValueName = "SymbolicLinkValue";
// The root of a link's target path: HKEY_LOCAL_MACHINE as the kernel names it.
inline constexpr const char* kMachineObjectName = "\\Registry\\Machine";
// A path through more links than this is refused, as a loop would be.
inline constexpr int kMaxLinksFollowed = 16;

// Positions of the entries of one list by name (without regard to case). Short lists are scanned; a longer one gets a table of positions,
// which follows entries appended to the list on its own. An entry removed
// from the list must be followed by Forget().
//
// The table's hash is keyed with a secret drawn at random for each process,
// so that no names chosen in advance (an export made to slow the machine
// down) fall into one run of the table.
class NameIndex {
public:
    // The index is a cache of its list: a copy starts without one.
    NameIndex() = default;
    NameIndex(const NameIndex&) {}
    NameIndex& operator=(const NameIndex&) {
        Forget();
        return *this;
    }
    NameIndex(NameIndex&&) = default;
    NameIndex& operator=(NameIndex&&) = default;

    // The position of the entry called name in entries, or npos.
    template <class Entry>
    size_t Find(const std::vector<Entry>& entries, std::string_view name) const;
    void Forget() const;

    // The longest run of occupied slots the table has now: what a lookup
    // may have to step through. 0 without a table.
    size_t LongestRun() const;

    static constexpr size_t npos = static_cast<size_t>(-1);

private:
    struct Table {
        std::vector<uint32_t> slots;  // a position + 1; 0 is a free slot
        size_t covered = 0;           // entries [0, covered) are in slots
    };
    // Most lists are short and have none: a key then spends one pointer on it.
    mutable std::unique_ptr<Table> table_;
};

struct Value {
    std::string name;  // "" is the key's default value
    DWORD type = REG_NONE;
    std::string data;  // the exact bytes
};

struct Key;

// Where the keys of a tree read as they are looked at come from (the
// machine's registry.reg through its index, registry_index.h): a key of such
// a tree holds nothing of its own until it is asked, and then reads its
// values, or its subkeys (each again holding nothing yet). The source
// outlives the keys that name it.
class LazySource {
public:
    virtual ~LazySource() = default;
    virtual void ReadValues(Key* key) const = 0;
    virtual void ReadSubkeys(Key* key) const = 0;
};

// Values and subkeys may be appended to directly once read (Read());
// they are removed with RemoveValue() and RemoveSubkey(), which keep the
// indexes right.
struct Key {
    std::string name;           // "" for the root
    std::vector<Value> values;  // in the order they were created
    std::vector<Key> subkeys;   // any order; written sorted by name
    NameIndex valueIndex = {};
    NameIndex subkeyIndex = {};
    bool link = false;          // made with REG_OPTION_CREATE_LINK
    // A key of a tree read as it is looked at: its entry in source, and
    // what it has still to read. The functions below read what they need;
    // code that walks values or subkeys itself calls Read() first.
    const LazySource* source = nullptr;
    uint32_t entry = 0;
    uint8_t unread = 0;  // kUnreadValues | kUnreadSubkeys
};

inline constexpr uint8_t kUnreadValues = 1;
inline constexpr uint8_t kUnreadSubkeys = 2;

// Reads what a key read as it is looked at has not read yet: its values,
// its subkeys, or both. Its content stays the same: only what is in memory
// changes, which is why a const key may be read.
inline void Read(const Key& key, uint8_t what = kUnreadValues | kUnreadSubkeys) {
    Key& own = const_cast<Key&>(key);
    if ((own.unread & what & kUnreadValues) != 0) {
        own.unread &= static_cast<uint8_t>(~kUnreadValues);
        own.source->ReadValues(&own);
    }
    if ((own.unread & what & kUnreadSubkeys) != 0) {
        own.unread &= static_cast<uint8_t>(~kUnreadSubkeys);
        own.source->ReadSubkeys(&own);
    }
}

// The key and all below it read.
void ReadAll(const Key& key);

bool NamesEqual(std::string_view a, std::string_view b);

Key* FindSubkey(Key* key, std::string_view name);
const Key* FindSubkey(const Key* key, std::string_view name);
Value* FindValue(Key* key, std::string_view name);
const Value* FindValue(const Key* key, std::string_view name);

// The number of a REG_DWORD value of four bytes; false for any other.
bool DwordOf(const Value& value, DWORD* number);

// The text of a REG_SZ or REG_EXPAND_SZ value that ends in its one NUL, in
// UTF-8, or "" (another type, UTF-16 that is not well formed, no final NUL
// or another NUL inside).
std::string TextOf(const Value& value);

// The subkey called name, made (with that spelling) when it is missing.
Key* AddSubkey(Key* key, std::string_view name, bool* created = nullptr);
// Sets a value, keeping the spelling of the name of one already there.
void SetValue(Key* key, std::string_view name, DWORD type, std::string data);
// False when there is no such subkey or value.
bool RemoveSubkey(Key* key, std::string_view name);
bool RemoveValue(Key* key, std::string_view name);

// Walks path (one name per level) from root, links not followed; null
// when a key is missing.
Key* FindPath(Key* root, const std::vector<std::string>& path);
const Key* FindPath(const Key* root, const std::vector<std::string>& path);

// ---------------------------------------------------------------- links

// The REG_LINK bytes that name the key at path below HKEY_LOCAL_MACHINE.
std::string LinkData(const std::vector<std::string>& path);

// The path below HKEY_LOCAL_MACHINE that a link key names; false when it
// names none (no SymbolicLinkValue of type REG_LINK, a relative path, one
// outside HKEY_LOCAL_MACHINE, an empty name, a NUL, or bytes that are no
// UTF-16 text).
bool LinkTarget(const Key& link, std::vector<std::string>* path);

enum class WalkResult {
    kFound,
    kMissing,       // a key on the way, or a link's target, is missing
    kTooManyLinks,  // more than kMaxLinksFollowed links: a loop
    kTooDeep,       // a key to make would lie deeper than kMaxDepth
};

// Walks names from the key at *path, a path of plain keys below root,
// following each link met (a last one too, unless openLink), and leaves in
// *path the names of the key reached as they are stored, links resolved:
// the one path of that key. With create, missing keys are made on the way
// (a link's missing target as well, as Windows does), and *created says
// whether the last key was made. A walk that fails has made nothing.
WalkResult Walk(Key* root, std::vector<std::string>* path, const std::vector<std::string>& names,
                bool openLink = false, bool create = false, bool* created = nullptr);
WalkResult Walk(const Key* root, std::vector<std::string>* path, const std::vector<std::string>& names,
                bool openLink = false);

// One change a registry call made to the tree, as the calls say it; the
// store turns a call's changes into the journal's text (registry_journal.h).
struct Change {
    enum class Kind { KeyMade, LinkMade, KeyDeleted, ValueSet, ValueDeleted };
    Kind kind;
    std::vector<std::string> path;  // the key made, deleted, or whose value changed
    Value value;                    // ValueSet: the value; ValueDeleted: its name
};
using Changes = std::vector<Change>;

}  // namespace standin::registry

#endif  // STANDIN_REGISTRY_TREE_H
