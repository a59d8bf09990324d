// registry.reg read through its index: see registry_index.h.
#include "registry_index.h"

#include "ascii.h"
#include "code_page.h"
#include "name_case.h"
#include "regedit4_format.h"
#include "regedit4_parser.h"
#include "standin.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace standin {
namespace {

using registry::Key;
using regedit4::kNewline;
using regedit4::kUtf8Mark;

constexpr char kMagic[8] = {'Q', 'R', 'I', 'D', 'X', '0', '0', '1'};
constexpr uint16_t kLinkFlag = 1;

struct Header {
    char magic[8];
    uint64_t size;  // of registry.reg
    int64_t modifiedSeconds, modifiedNanoseconds;
    int64_t changedSeconds, changedNanoseconds;
    uint64_t inode;
    uint64_t checksum;
    uint32_t keys, children;
    uint64_t names;  // bytes
};

struct Entry {
    uint64_t begin, end;  // the section in registry.reg
    uint32_t parent;      // the root's is itself
    uint32_t firstChild, childCount;
    uint32_t nameOffset;
    uint16_t nameLength;
    uint16_t flags;
    uint32_t unused;
};

// A subkey as its key's list of children has it, with what its place in
// the tree needs (its name among its siblings', which lie together), so
// that reading a key's subkeys reads only that list and those names.
struct Child {
    uint32_t entry;
    uint32_t nameOffset;
    uint16_t nameLength;
    uint16_t flags;
};

bool Identifies(const Header& header, const struct stat& file) {
    return header.size == static_cast<uint64_t>(file.st_size) && header.inode == static_cast<uint64_t>(file.st_ino) &&
           header.modifiedSeconds == file.st_mtim.tv_sec && header.modifiedNanoseconds == file.st_mtim.tv_nsec &&
           header.changedSeconds == file.st_ctim.tv_sec && header.changedNanoseconds == file.st_ctim.tv_nsec;
}

// The key of one section line, as this version writes it: "[" the root's
// name, then "\" and a name for each level, "]". False for anything else.
bool SectionNames(std::string_view line, std::vector<std::string_view>* names) {
    names->clear();
    const std::string_view root = regedit4::kRootName;
    if (line.size() < root.size() + 2 || line.front() != '[' || line.back() != ']' ||
        line.compare(1, root.size(), root) != 0)
        return false;
    std::string_view path = line.substr(1 + root.size(), line.size() - root.size() - 2);
    while (!path.empty()) {
        if (path.front() != '\\') return false;
        path.remove_prefix(1);
        const size_t end = std::min(path.find('\\'), path.size());
        const std::string_view name = path.substr(0, end);
        if (name.empty() || name.size() > UINT16_MAX || !IsWellFormedUtf8(name)) return false;
        names->push_back(name);
        path.remove_prefix(end);
    }
    return true;
}

template <class T>
void Append(std::string* out, const T& value) {
    out->append(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

bool BuildRegistryIndex(const std::vector<regedit4::SectionPlace>& places, size_t textSize, const struct stat& file,
                        uint64_t checksum, std::string* index) {
    std::vector<Entry> entries(1);
    entries[0] = Entry();
    std::string names;  // as the file has them; then as the children lie
    std::vector<uint32_t> stack = {0};  // the keys above the one being placed, the root first
    std::vector<std::string_view> spelt = {std::string_view()};
    // The subkeys of a key whose names are not all ASCII, in upper case:
    // names alike but for case may lie apart in the file's order.
    std::map<uint32_t, std::set<std::string>> unicodeNames;
    for (size_t i = 0; i < places.size(); ++i) {
        const regedit4::SectionPlace& place = places[i];
        const uint64_t end = i + 1 < places.size() ? places[i + 1].begin : textSize;
        if (place.begin > end || end > textSize) return false;
        if (place.depth == 0) {
            // The root's values come first, or not at all.
            if (i != 0 || place.link) return false;
            entries[0].begin = place.begin;
            entries[0].end = end;
            continue;
        }
        // Each key below the one above it, after it, and after the subkey
        // before it, by name: no two alike.
        const size_t depth = place.depth;
        if (stack.size() < depth || place.name.empty() || place.name.size() > UINT16_MAX) return false;
        if (stack.size() > depth && !regedit4::SortsBefore(spelt[depth], place.name)) return false;
        if (!IsAsciiName(place.name) && !unicodeNames[stack[depth - 1]].insert(UpperName(place.name)).second)
            return false;
        stack.resize(depth);
        spelt.resize(depth);
        if (entries.size() >= UINT32_MAX || names.size() + place.name.size() > UINT32_MAX) return false;
        Entry entry = Entry();
        entry.begin = place.begin;
        entry.end = end;
        entry.parent = stack.back();
        entry.nameOffset = static_cast<uint32_t>(names.size());
        entry.nameLength = static_cast<uint16_t>(place.name.size());
        entry.flags = place.link ? kLinkFlag : 0;
        names.append(place.name);
        ++entries[entry.parent].childCount;
        stack.push_back(static_cast<uint32_t>(entries.size()));
        spelt.push_back(place.name);
        entries.push_back(entry);
    }

    // Each key's subkeys together, in the order the file has them.
    uint32_t placed = 0;
    for (Entry& entry : entries) {
        entry.firstChild = placed;
        placed += entry.childCount;
        entry.childCount = 0;
    }
    std::vector<uint32_t> children(entries.size() - 1);
    for (uint32_t i = 1; i < entries.size(); ++i) {
        Entry& parent = entries[entries[i].parent];
        children[parent.firstChild + parent.childCount++] = i;
    }

    Header head = Header();
    std::memcpy(head.magic, kMagic, sizeof kMagic);
    head.size = static_cast<uint64_t>(file.st_size);
    head.modifiedSeconds = file.st_mtim.tv_sec;
    head.modifiedNanoseconds = file.st_mtim.tv_nsec;
    head.changedSeconds = file.st_ctim.tv_sec;
    head.changedNanoseconds = file.st_ctim.tv_nsec;
    head.inode = static_cast<uint64_t>(file.st_ino);
    head.checksum = checksum;
    head.keys = static_cast<uint32_t>(entries.size());
    head.children = static_cast<uint32_t>(children.size());
    head.names = names.size();
    index->clear();
    index->reserve(sizeof head + entries.size() * sizeof(Entry) + children.size() * sizeof(Child) + names.size());
    // The names as the lists of children have them: a key's subkeys' together.
    std::string laid;
    laid.reserve(names.size());
    std::vector<Child> list(children.size());
    for (size_t i = 0; i < children.size(); ++i) {
        Entry& entry = entries[children[i]];
        const uint32_t offset = static_cast<uint32_t>(laid.size());
        laid.append(names, entry.nameOffset, entry.nameLength);
        entry.nameOffset = offset;
        list[i] = Child{children[i], offset, entry.nameLength, entry.flags};
    }
    Append(index, head);
    for (const Entry& entry : entries) Append(index, entry);
    for (const Child& child : list) Append(index, child);
    index->append(laid);
    return true;
}

bool BuildRegistryIndex(std::string_view text, const struct stat& file, uint64_t checksum, std::string* index) {
    const std::string header = std::string(kUtf8Mark) + regedit4::kVersion5Header + std::string(kNewline);
    if (text.compare(0, header.size(), header) != 0) return false;
    // Where each section lies, read from its lines, each key's path checked
    // against the keys above it.
    std::vector<regedit4::SectionPlace> places;
    std::vector<std::string_view> spelt;  // the names of the path of the latest key
    std::vector<std::string_view> path;
    bool inSection = false;
    for (size_t at = header.size(); at < text.size();) {
        const size_t newline = text.find('\n', at);
        const size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        std::string_view line = text.substr(at, end - at);
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, kNewline) == 0) line.remove_suffix(2);
        else if (!line.empty()) return false;  // every line ends with CRLF
        if (!line.empty() && line.front() == '[') {
            if (!SectionNames(line, &path) || path.size() > spelt.size() + 1) return false;
            for (size_t i = 0; i + 1 < path.size(); ++i)
                if (spelt[i] != path[i]) return false;
            spelt.assign(path.begin(), path.end());
            places.push_back(regedit4::SectionPlace{at, path.size(), path.empty() ? std::string_view() : path.back(), false});
            inSection = true;
        } else if (line == regedit4::kLinkMarker) {
            // Only right after its key's line, as this version writes it.
            if (places.empty() || places.back().link || places.back().depth == 0 ||
                at != text.find('\n', places.back().begin) + 1)
                return false;
            places.back().link = true;
        } else if (!inSection && !line.empty()) {
            return false;
        }
        at = end;
    }
    return BuildRegistryIndex(places, text.size(), file, checksum, index);
}

// ---------------------------------------------------------------- reading

namespace {

const Header& HeaderOf(const char* index) { return *reinterpret_cast<const Header*>(index); }

const Entry* EntriesOf(const char* index) { return reinterpret_cast<const Entry*>(index + sizeof(Header)); }

const Child* ChildrenOf(const char* index) {
    return reinterpret_cast<const Child*>(index + sizeof(Header) + HeaderOf(index).keys * sizeof(Entry));
}

const char* NamesOf(const char* index) {
    return reinterpret_cast<const char*>(ChildrenOf(index) + HeaderOf(index).children);
}

const char* Map(int fd, size_t size) {
    if (size == 0) return nullptr;
    void* at = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) return nullptr;
    // Looked at here and there, not read through: no pages read ahead.
    madvise(at, size, MADV_RANDOM);
    return static_cast<const char*>(at);
}

}  // namespace

std::shared_ptr<IndexedRegistry> IndexedRegistry::Open(int fd, const struct stat& info, int indexFd, std::string* why) {
    struct stat indexInfo;
    if (indexFd < 0 || fstat(indexFd, &indexInfo) != 0 || !S_ISREG(indexInfo.st_mode) ||
        static_cast<size_t>(indexInfo.st_size) < sizeof(Header)) {
        *why = "no index";
        return nullptr;
    }
    std::shared_ptr<IndexedRegistry> indexed(new IndexedRegistry());
    indexed->indexSize_ = static_cast<size_t>(indexInfo.st_size);
    indexed->index_ = Map(indexFd, indexed->indexSize_);
    if (!indexed->index_) {
        *why = std::string("cannot map the index: ") + std::strerror(errno);
        return nullptr;
    }
    const Header& header = HeaderOf(indexed->index_);
    const uint64_t expected = sizeof(Header) + static_cast<uint64_t>(header.keys) * sizeof(Entry) +
                              static_cast<uint64_t>(header.children) * sizeof(Child) + header.names;
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.keys == 0 ||
        header.children != header.keys - 1 || expected != indexed->indexSize_) {
        *why = "an index of another form";
        return nullptr;
    }
    if (!Identifies(header, info)) {
        *why = "the index of another registry.reg";
        return nullptr;
    }
    indexed->textSize_ = static_cast<size_t>(info.st_size);
    indexed->text_ = Map(fd, indexed->textSize_);
    if (!indexed->text_) {
        *why = std::string("cannot map registry.reg: ") + std::strerror(errno);
        return nullptr;
    }
    return indexed;
}

IndexedRegistry::~IndexedRegistry() {
    if (text_) munmap(const_cast<char*>(text_), textSize_);
    if (index_) munmap(const_cast<char*>(index_), indexSize_);
}

Key IndexedRegistry::Root() const {
    Key root;
    root.source = this;
    root.entry = 0;
    root.unread = registry::kUnreadValues | registry::kUnreadSubkeys;
    return root;
}

uint64_t IndexedRegistry::checksum() const { return HeaderOf(index_).checksum; }

bool IndexedRegistry::NamesUp(uint32_t entry, std::vector<std::string_view>* names) const {
    const Header& header = HeaderOf(index_);
    const Entry* entries = EntriesOf(index_);
    for (uint32_t at = entry; at != 0; at = entries[at].parent) {
        if (at >= header.keys || names->size() > registry::kMaxDepth ||
            static_cast<uint64_t>(entries[at].nameOffset) + entries[at].nameLength > header.names)
            return false;
        names->emplace_back(NamesOf(index_) + entries[at].nameOffset, entries[at].nameLength);
    }
    return true;
}

std::string IndexedRegistry::PathOf(uint32_t entry) const {
    std::vector<std::string_view> names;
    NamesUp(entry, &names);  // as far as the index holds together, for a message
    std::string path = regedit4::kRootName;
    for (auto name = names.rbegin(); name != names.rend(); ++name) path += "\\" + std::string(*name);
    return path;
}

void IndexedRegistry::Unreadable(uint32_t entry, const std::string& why) const {
    Fatal("cannot read the registry: " + MachineRoot() + "/registry.reg, at " + PathOf(entry) + ": " + why +
          " (remove " + MachineRoot() + "/" + kIndexName + ", and the next program makes it anew)");
}

const void* IndexedRegistry::EntryOf(const Key& key) const {
    const Header& header = HeaderOf(index_);
    if (key.entry >= header.keys) Unreadable(0, "its index names a key it does not hold");
    const Entry& entry = EntriesOf(index_)[key.entry];
    // The entry is the key's: the root's, or one of its name.
    if ((key.entry == 0) != key.name.empty() ||
        static_cast<uint64_t>(entry.nameOffset) + entry.nameLength > header.names ||
        std::string_view(NamesOf(index_) + entry.nameOffset, entry.nameLength) != key.name)
        Unreadable(key.entry, "its index does not hold together");
    return &entry;
}

void IndexedRegistry::ReadSubkeys(Key* key) const {
    const Header& header = HeaderOf(index_);
    const Entry& entry = *static_cast<const Entry*>(EntryOf(*key));
    if (static_cast<uint64_t>(entry.firstChild) + entry.childCount > header.children)
        Unreadable(key->entry, "its index names subkeys it does not hold");
    key->subkeys.reserve(key->subkeys.size() + entry.childCount);
    // Only the list and its names are read here: a subkey's own entry when
    // the subkey is read (which checks that it is the key's).
    for (uint32_t i = 0; i < entry.childCount; ++i) {
        const Child& child = ChildrenOf(index_)[entry.firstChild + i];
        if (child.entry == 0 || child.entry >= header.keys ||
            static_cast<uint64_t>(child.nameOffset) + child.nameLength > header.names)
            Unreadable(key->entry, "its index does not hold together");
        Key subkey;
        subkey.name.assign(NamesOf(index_) + child.nameOffset, child.nameLength);
        subkey.link = (child.flags & kLinkFlag) != 0;
        subkey.source = this;
        subkey.entry = child.entry;
        subkey.unread = registry::kUnreadValues | registry::kUnreadSubkeys;
        key->subkeys.push_back(std::move(subkey));
    }
}

void IndexedRegistry::ReadValues(Key* key) const {
    const Entry& entry = *static_cast<const Entry*>(EntryOf(*key));
    if (entry.begin == entry.end) return;  // a root without values
    if (entry.begin > entry.end || entry.end > textSize_) Unreadable(key->entry, "its index names bytes it lacks");
    // The section alone, read as a file of this version that holds only it.
    std::string section = std::string(regedit4::kVersion5Header) + std::string(kNewline);
    section.append(text_ + entry.begin, entry.end - entry.begin);
    Key root;
    regedit4::ParseError error;
    if (!regedit4::Parse(section, &root, &error))
        Unreadable(key->entry, "line " + std::to_string(error.line - 1) + " of its section: " + error.message);
    // The section is the key's own: its path, as its index spells it, and its kind.
    std::vector<std::string_view> names;
    if (!NamesUp(key->entry, &names)) Unreadable(key->entry, "its index does not hold together");
    Key* found = &root;
    for (auto name = names.rbegin(); name != names.rend() && found; ++name) {
        found = found->subkeys.size() == 1 && found->subkeys[0].name == *name ? &found->subkeys[0] : nullptr;
    }
    if (!found || !found->subkeys.empty() || found->link != key->link || (key->entry == 0) != (found == &root))
        Unreadable(key->entry, "its index does not match it");
    key->values = std::move(found->values);
    key->valueIndex.Forget();
}

}  // namespace standin
