// MACHINE/registry.index: where each key's section of registry.reg lies and
// which keys are below it, so that a program reads of a large registry.reg
// only the sections of the keys it looks at, the file mapped rather than
// read (registry_tree.h, LazySource). A call then costs what it touches,
// not the size of the machine.
//
// It is written beside registry.reg whenever registry.reg is written (a new
// machine, a rewrite) and names the registry.reg it indexes by its size,
// times and inode, which any change of the file changes, and carries the
// checksum of its bytes that the journal names it by (registry_journal.h).
// An index that names another registry.reg, or none that fits, is not used:
// registry.reg is read whole, and the index made anew from it.
//
// Binary, in the host's byte order (a machine's folder is not moved between
// hosts of another order; one that was simply gets its index made anew):
//
//   header   the magic "QRIDX001", the identity and checksum of registry.reg,
//            the number of keys, of children and of bytes of names
//   keys     one entry each, the root first: its section [begin, end) of
//            registry.reg (empty for a root without values), its parent,
//            its children's place in the list of children, its name's place
//            among the names, and whether it is a link
//   children each key's subkeys, a key's together and in the order of their
//            names in upper case: the position of their entries, their names'
//            places, and whether they are links
//   names    each key's name as registry.reg spells it, in the order of the
//            children, so that a key's subkeys' names lie together
//
// Only registry.reg as this version writes it is indexed: each key in one
// section of its own, below the key above it, the subkeys of a key after it.
// Any other file (an earlier version's, one written by hand) is read whole.
#ifndef STANDIN_REGISTRY_INDEX_H
#define STANDIN_REGISTRY_INDEX_H

#include "regedit4_format.h"
#include "registry_tree.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

inline constexpr const char* kIndexName = "registry.index";

// The index of registry.reg's text, for the file of that status; false when
// the text is not as this version writes it.
bool BuildRegistryIndex(std::string_view text, const struct stat& file, uint64_t checksum, std::string* index);
// The same from where Write() put each section of a text of textSize bytes.
bool BuildRegistryIndex(const std::vector<regedit4::SectionPlace>& places, size_t textSize, const struct stat& file,
                        uint64_t checksum, std::string* index);

// registry.reg mapped, read through its index as its keys are looked at.
class IndexedRegistry : public registry::LazySource {
public:
    // For registry.reg open as fd (of status info) and the index bytes of
    // indexFd; null, with *why, when the index is not the one of this file
    // or does not hold together. Both descriptors stay the caller's.
    static std::shared_ptr<IndexedRegistry> Open(int fd, const struct stat& info, int indexFd, std::string* why);
    ~IndexedRegistry() override;
    IndexedRegistry(const IndexedRegistry&) = delete;
    IndexedRegistry& operator=(const IndexedRegistry&) = delete;

    // The root, which reads the rest as it is looked at.
    registry::Key Root() const;
    // The checksum of registry.reg, as the journal names it.
    uint64_t checksum() const;

    void ReadValues(registry::Key* key) const override;
    void ReadSubkeys(registry::Key* key) const override;

private:
    IndexedRegistry() = default;
    // The key's path from the root, as registry.reg spells it.
    std::string PathOf(uint32_t entry) const;
    // The names of the entry's key and of those above it, innermost first;
    // false where the index breaks the chain (*names holds those before).
    bool NamesUp(uint32_t entry, std::vector<std::string_view>* names) const;
    // The key's entry (an Entry of the .cpp), found out when it is not the key's.
    const void* EntryOf(const registry::Key& key) const;
    [[noreturn]] void Unreadable(uint32_t entry, const std::string& why) const;

    const char* text_ = nullptr;  // registry.reg, mapped
    size_t textSize_ = 0;
    const char* index_ = nullptr;  // registry.index, mapped
    size_t indexSize_ = 0;
};

}  // namespace standin

#endif  // STANDIN_REGISTRY_INDEX_H
