#include "registry_tree.h"
#include "ascii.h"

namespace standin::regedit4 {
namespace {

constexpr size_t kLongestScan = 8;  // lists up to this long are scanned, not indexed

uint32_t HashName(std::string_view name) {
    uint32_t hash = 2166136261u;  // FNV-1a over the folded bytes
    for (char c : name) {
        hash ^= static_cast<unsigned char>(UpperAscii(c));
        hash *= 16777619u;
    }
    return hash;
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
    if (covered_ > entries.size()) Forget();
    if (slots_.size() < 2 * entries.size()) {
        // At most half full, so that a probe ends soon at a free slot.
        size_t size = 64;
        while (size < 4 * entries.size()) size *= 2;
        slots_.assign(size, 0);
        covered_ = 0;
    }
    const size_t mask = slots_.size() - 1;
    for (; covered_ < entries.size(); ++covered_) {
        size_t slot = HashName(entries[covered_].name) & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = static_cast<uint32_t>(covered_ + 1);
    }
    for (size_t slot = HashName(name) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const size_t position = slots_[slot] - 1;
        if (NamesEqual(entries[position].name, name)) return position;
    }
    return npos;
}

void NameIndex::Forget() const {
    slots_.clear();
    slots_.shrink_to_fit();
    covered_ = 0;
}

template size_t NameIndex::Find(const std::vector<Key>&, std::string_view) const;
template size_t NameIndex::Find(const std::vector<Value>&, std::string_view) const;

bool NamesEqual(std::string_view a, std::string_view b) { return EqualsIgnoringCase(a, b); }

Key* FindSubkey(Key* key, std::string_view name) {
    size_t position = key->subkeyIndex.Find(key->subkeys, name);
    return position == NameIndex::npos ? nullptr : &key->subkeys[position];
}

const Key* FindSubkey(const Key* key, std::string_view name) {
    return FindSubkey(const_cast<Key*>(key), name);
}

Value* FindValue(Key* key, std::string_view name) {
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
    key->subkeys.push_back(Key{std::string(name), {}, {}});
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
    size_t position = key->subkeyIndex.Find(key->subkeys, name);
    if (position == NameIndex::npos) return false;
    key->subkeys.erase(key->subkeys.begin() + static_cast<std::ptrdiff_t>(position));
    key->subkeyIndex.Forget();
    return true;
}

bool RemoveValue(Key* key, std::string_view name) {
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

}  // namespace standin::regedit4
