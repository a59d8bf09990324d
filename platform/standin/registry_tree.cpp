#include "registry_tree.h"
#include "ascii.h"
#include "code_page.h"
#include "name_case.h"

#include <algorithm>
#include <random>

namespace standin::registry {
namespace {

constexpr size_t kLongestScan = 16;  // lists up to this long are scanned, not indexed
constexpr size_t kSmallestTable = 32;

// ---------------------------------------------------------------- the keyed hash

uint64_t RotateLeft(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

// SipHash-1-3 (Aumasson and Bernstein's keyed hash) state and rounds.
struct SipState {
    uint64_t v0, v1, v2, v3;

    SipState(uint64_t k0, uint64_t k1)
        : v0(k0 ^ 0x736f6d6570736575ull),
          v1(k1 ^ 0x646f72616e646f6dull),
          v2(k0 ^ 0x6c7967656e657261ull),
          v3(k1 ^ 0x7465646279746573ull) {}

    void Round() {
        v0 += v1;
        v1 = RotateLeft(v1, 13);
        v1 ^= v0;
        v0 = RotateLeft(v0, 32);
        v2 += v3;
        v3 = RotateLeft(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = RotateLeft(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = RotateLeft(v1, 17);
        v1 ^= v2;
        v2 = RotateLeft(v2, 32);
    }

    void Absorb(uint64_t word) {
        v3 ^= word;
        Round();
        v0 ^= word;
    }

    uint64_t Finish() {
        v2 ^= 0xff;
        Round();
        Round();
        Round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

struct HashKey {
    uint64_t k0, k1;
};

// Drawn once for the process: names crafted against one run are spread out
// in the next.
const HashKey& ProcessHashKey() {
    static const HashKey key = [] {
        std::random_device device;
        const auto draw = [&device] { return static_cast<uint64_t>(device()) << 32 | device(); };
        return HashKey{draw(), draw()};
    }();
    return key;
}

// The keyed hash of a name's bytes with ASCII letters folded to upper case.
uint64_t HashUpper(std::string_view name) {
    const HashKey& key = ProcessHashKey();
    SipState state(key.k0, key.k1);
    uint64_t word = 0;
    size_t i = 0;
    for (; i < name.size(); ++i) {
        word |= static_cast<uint64_t>(static_cast<unsigned char>(UpperAscii(name[i]))) << (8 * (i % 8));
        if (i % 8 == 7) {
            state.Absorb(word);
            word = 0;
        }
    }
    state.Absorb(word | static_cast<uint64_t>(name.size()) << 56);
    return state.Finish();
}

// The keyed hash of the name in upper case (name_case.h), so that names
// that match hash alike.
uint64_t HashName(std::string_view name) {
    if (IsAsciiName(name)) return HashUpper(name);
    return HashUpper(UpperName(name));
}

}  // namespace

// ---------------------------------------------------------------- the index

template <class Entry>
size_t NameIndex::Find(const std::vector<Entry>& entries, std::string_view name) const {
    if (entries.size() <= kLongestScan) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (NamesEqual(entries[i].name, name)) return i;
        return npos;
    }
    if (!table_) table_ = std::make_unique<Table>();
    Table& table = *table_;
    if (table.covered > entries.size()) table = Table();
    if (table.slots.size() < 2 * entries.size()) {
        // At most half full, so that a probe ends soon at a free slot.
        size_t size = kSmallestTable;
        while (size < 3 * entries.size()) size *= 2;
        table.slots.assign(size, 0);
        table.covered = 0;
    }
    const size_t mask = table.slots.size() - 1;
    for (; table.covered < entries.size(); ++table.covered) {
        size_t slot = HashName(entries[table.covered].name) & mask;
        while (table.slots[slot] != 0) slot = (slot + 1) & mask;
        table.slots[slot] = static_cast<uint32_t>(table.covered + 1);
    }
    for (size_t slot = HashName(name) & mask; table.slots[slot] != 0; slot = (slot + 1) & mask) {
        const size_t position = table.slots[slot] - 1;
        if (NamesEqual(entries[position].name, name)) return position;
    }
    return npos;
}

void NameIndex::Forget() const { table_.reset(); }

size_t NameIndex::LongestRun() const {
    if (!table_ || table_->slots.empty()) return 0;
    const std::vector<uint32_t>& slots = table_->slots;
    size_t longest = 0, run = 0;
    // Twice round, so that a run through the end of the table is counted whole.
    for (size_t i = 0; i < 2 * slots.size(); ++i) {
        run = slots[i % slots.size()] != 0 ? run + 1 : 0;
        if (run > longest) longest = run;
    }
    return std::min(longest, slots.size());
}

template size_t NameIndex::Find(const std::vector<Key>&, std::string_view) const;
template size_t NameIndex::Find(const std::vector<Value>&, std::string_view) const;

bool NamesEqual(std::string_view a, std::string_view b) { return NamesMatch(a, b); }

void ReadAll(const Key& key) {
    Read(key);
    for (const Key& child : key.subkeys) ReadAll(child);
}

Key* FindSubkey(Key* key, std::string_view name) {
    Read(*key, kUnreadSubkeys);
    size_t position = key->subkeyIndex.Find(key->subkeys, name);
    return position == NameIndex::npos ? nullptr : &key->subkeys[position];
}

const Key* FindSubkey(const Key* key, std::string_view name) {
    return FindSubkey(const_cast<Key*>(key), name);
}

Value* FindValue(Key* key, std::string_view name) {
    Read(*key, kUnreadValues);
    size_t position = key->valueIndex.Find(key->values, name);
    return position == NameIndex::npos ? nullptr : &key->values[position];
}

const Value* FindValue(const Key* key, std::string_view name) {
    return FindValue(const_cast<Key*>(key), name);
}

Key* AddSubkey(Key* key, std::string_view name, bool* created) {
    Key* child = FindSubkey(key, name);
    if (created) *created = !child;
    if (child) return child;
    key->subkeys.emplace_back();
    key->subkeys.back().name = std::string(name);
    return &key->subkeys.back();
}

void SetValue(Key* key, std::string_view name, DWORD type, std::string data) {
    if (Value* existing = FindValue(key, name)) {
        existing->type = type;
        existing->data = std::move(data);
    } else {
        key->values.push_back(Value{std::string(name), type, std::move(data)});
    }
}

bool RemoveSubkey(Key* key, std::string_view name) {
    Read(*key, kUnreadSubkeys);
    size_t position = key->subkeyIndex.Find(key->subkeys, name);
    if (position == NameIndex::npos) return false;
    key->subkeys.erase(key->subkeys.begin() + static_cast<std::ptrdiff_t>(position));
    key->subkeyIndex.Forget();
    return true;
}

bool RemoveValue(Key* key, std::string_view name) {
    Read(*key, kUnreadValues);
    size_t position = key->valueIndex.Find(key->values, name);
    if (position == NameIndex::npos) return false;
    key->values.erase(key->values.begin() + static_cast<std::ptrdiff_t>(position));
    key->valueIndex.Forget();
    return true;
}

Key* FindPath(Key* root, const std::vector<std::string>& path) {
    Key* key = root;
    for (const std::string& name : path) {
        key = FindSubkey(key, name);
        if (!key) return nullptr;
    }
    return key;
}

const Key* FindPath(const Key* root, const std::vector<std::string>& path) {
    return FindPath(const_cast<Key*>(root), path);
}

// ---------------------------------------------------------------- links

std::string LinkData(const std::vector<std::string>& path) {
    std::string target = kMachineObjectName;
    for (const std::string& name : path) {
        target += '\\';
        target += name;
    }
    return Utf8ToUtf16(target);
}

bool LinkTarget(const Key& link, std::vector<std::string>* path) {
    path->clear();
    const Value* value = FindValue(&link, kLinkValueName);
    if (!value || value->type != REG_LINK || !IsWellFormedUtf16(value->data)) return false;
    const std::string target = Utf16ToUtf8(value->data);
    const std::string_view prefix = kMachineObjectName;
    if (target.size() < prefix.size() || !NamesEqual(std::string_view(target).substr(0, prefix.size()), prefix))
        return false;
    std::string_view rest = std::string_view(target).substr(prefix.size());
    while (!rest.empty()) {
        if (rest.front() != '\\') return false;
        rest.remove_prefix(1);
        const size_t end = rest.find('\\');
        const std::string_view name = rest.substr(0, end);
        // No key has a NUL in its name: a target written with its final NUL names none.
        if (name.empty() || Utf16Units(name) > kMaxKeyNameLength || name.find('\0') != std::string_view::npos ||
            path->size() == kMaxDepth)
            return false;
        path->emplace_back(name);
        rest.remove_prefix(name.size());
    }
    return true;
}

namespace {

// The walk of names (with `after` more names to come once they are
// walked). Keys are only ever made at its end: a key made has no links
// below it. So a walk that fails has made nothing.
WalkResult WalkFrom(Key* root, std::vector<std::string>* path, const std::vector<std::string>& names,
                    size_t after, bool openLink, bool create, bool* created, int* linksLeft);

// Moves *path and *key from a link key to the key it stands for.
WalkResult Follow(Key* root, std::vector<std::string>* path, Key** key, size_t after, bool create, bool* made,
                  int* linksLeft) {
    std::vector<std::string> target;
    if (!LinkTarget(**key, &target)) return WalkResult::kMissing;
    if (--*linksLeft < 0) return WalkResult::kTooManyLinks;
    std::vector<std::string> reached;
    const WalkResult result = WalkFrom(root, &reached, target, after, false, create, made, linksLeft);
    if (result != WalkResult::kFound) return result;
    *path = std::move(reached);
    *key = FindPath(root, *path);
    return WalkResult::kFound;
}

WalkResult WalkFrom(Key* root, std::vector<std::string>* path, const std::vector<std::string>& names,
                    size_t after, bool openLink, bool create, bool* created, int* linksLeft) {
    Key* key = FindPath(root, *path);
    if (!key) return WalkResult::kMissing;
    bool made = false;
    // A name below a link is looked up in the key it stands for.
    if (key->link && !names.empty()) {
        const WalkResult result = Follow(root, path, &key, names.size() + after, create, &made, linksLeft);
        if (result != WalkResult::kFound) return result;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        made = false;
        Key* child = FindSubkey(key, names[i]);
        if (!child) {
            if (!create) return WalkResult::kMissing;
            // Everything from here on is made: all of it must fit.
            if (path->size() + (names.size() - i) + after > kMaxDepth) return WalkResult::kTooDeep;
            child = AddSubkey(key, names[i]);
            made = true;
        } else if (child->link && !(last && openLink)) {
            path->push_back(child->name);
            key = child;
            const WalkResult result = Follow(root, path, &key, names.size() - i - 1 + after, create, &made, linksLeft);
            if (result != WalkResult::kFound) return result;
            continue;
        }
        path->push_back(child->name);
        key = child;
    }
    if (created) *created = made;
    return WalkResult::kFound;
}

}  // namespace

WalkResult Walk(Key* root, std::vector<std::string>* path, const std::vector<std::string>& names, bool openLink,
                bool create, bool* created) {
    int linksLeft = kMaxLinksFollowed;
    if (created) *created = false;
    return WalkFrom(root, path, names, 0, openLink, create, created, &linksLeft);
}

bool DwordOf(const Value& value, DWORD* number) {
    if (value.type != REG_DWORD || value.data.size() != 4) return false;
    *number = 0;
    for (int i = 3; i >= 0; --i) *number = *number << 8 | static_cast<unsigned char>(value.data[i]);
    return true;
}

std::string TextOf(const Value& value) {
    const std::string& data = value.data;
    if ((value.type != REG_SZ && value.type != REG_EXPAND_SZ) || !IsWellFormedUtf16(data) || data.size() < 2 ||
        data[data.size() - 1] != '\0' || data[data.size() - 2] != '\0')
        return "";
    const std::string text = Utf16ToUtf8(std::string_view(data).substr(0, data.size() - 2));
    return text.find('\0') == std::string::npos ? text : "";
}

WalkResult Walk(const Key* root, std::vector<std::string>* path, const std::vector<std::string>& names,
                bool openLink) {
    // Nothing is made without create: the tree stays as it is.
    return Walk(const_cast<Key*>(root), path, names, openLink, false, nullptr);
}

}  // namespace standin::registry
