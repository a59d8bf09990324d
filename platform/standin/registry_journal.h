// The journal of a large registry's latest changes, MACHINE/registry.journal,
// and what ties it to the registry.reg it follows (registry_store.h).
//
//   Windows Registry Editor Version 5.00
//   ; changes to registry.reg of 1048576 bytes with checksum 0123456789abcdef
//   [HKEY_LOCAL_MACHINE\SYSTEM\ControlSet001\Services\zelvok]
//   "Start"=dword:00000001
//   ; end of change
//
// The second line names registry.reg by its size and a checksum of its
// bytes, which travel with the files: a machine copied, moved or restored
// from a backup keeps its journal. Each change ends with its own
// "; end of change" line; one a crash cut short has none and is not applied.
//
// Its text is that of registry.reg (regedit4_format.h), in UTF-8; earlier
// versions wrote REGEDIT4 text, ANSI in the machine's code page, which is
// read as it is and never appended to.
//
// Before registry.reg is written anew with the journal's changes in it, a
// line names the new file the journal went into:
//
//   ; written into registry.reg of 1050000 bytes with checksum fedcba9876543210
//
// so that a journal a crash left beside the new file (the rename done, the
// journal not yet removed) is known to be in it, and goes unread; one that
// follows neither registry.reg nor a file it went into is refused, with how
// to keep its changes or drop them, never dropped unsaid (registry.reg
// changed by hand, or replaced).
//
// Earlier versions named registry.reg by its device, inode, size and time.
// Such a journal is applied when registry.reg has that size and time (a
// copy that kept them); else it cannot be told apart from a journal of
// another registry.reg, and it is refused with a message, never dropped.
#ifndef STANDIN_REGISTRY_JOURNAL_H
#define STANDIN_REGISTRY_JOURNAL_H

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "registry_tree.h"

namespace standin::journal {

// One call's changes in the text of the journal: sections, a
// deleted key as [-KEY], a deleted value as "NAME"=-.
std::string ChangeText(const registry::Changes& changes);

inline constexpr const char kEndOfChange[] = "; end of change\r\n";

// A checksum of a file's bytes, fed a piece at a time as they are read:
// the same bytes give the same sum however they are cut.
class ContentHash {
public:
    void Add(const char* data, size_t size);
    void Add(std::string_view bytes) { Add(bytes.data(), bytes.size()); }
    uint64_t Sum() const;

private:
    void Mix(uint64_t word);
    uint64_t state_ = 0x9e3779b97f4a7c15ull;
    uint64_t length_ = 0;
    uint64_t pending_ = 0;  // the bytes of an unfinished word
};

uint64_t Checksum(std::string_view bytes);

// The registry.reg a journal follows.
struct Base {
    uint64_t size = 0;
    uint64_t checksum = 0;
};

// The journal's first two lines, for a registry.reg of that size and checksum.
std::string Header(const Base& base);

// What a journal's second line says of the registry.reg it follows.
struct HeaderSays {
    enum Kind {
        kUnknown,      // no header this version knows
        kContent,      // size and checksum
        kOldIdentity,  // device, inode, size and time, as earlier versions wrote
    } kind = kUnknown;
    Base base;
    timespec modified = {};  // kOldIdentity: the time (device and inode go for nothing)
};
HeaderSays ReadHeader(std::string_view journal);

// The length of the changes that were written to the end: up to and with the
// last "; end of change" line.
size_t CommittedLength(std::string_view journal);

// How many changes the journal holds whole.
size_t ChangeCount(std::string_view journal);

// The line, with the line end before it (after a change cut short), that
// says the journal went into the registry.reg of base.
std::string WrittenIntoLine(const Base& base);

// Whether the journal says it went into the registry.reg of base.
bool WentInto(std::string_view journal, const Base& base);

}  // namespace standin::journal

#endif  // STANDIN_REGISTRY_JOURNAL_H
