// The journal's header and ends of changes: see registry_journal.h.
#include "registry_journal.h"

#include "regedit4_format.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace standin::journal {
namespace {

constexpr const char kFirstLine[] = "Windows Registry Editor Version 5.00\r\n";
// Earlier versions' journals, ANSI text of the machine's code page.
constexpr const char kEarlierFirstLine[] = "REGEDIT4\r\n";
constexpr uint64_t kMultiplier1 = 0x87c37b91114253d5ull;
constexpr uint64_t kMultiplier2 = 0x4cf5ad432745937full;

// bits must be 1 to 63: a shift by 64 is undefined.
uint64_t RotateLeft(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

// Eight bytes as a little-endian number, as the bytes one at a time make it.
uint64_t WordAt(const char* bytes) {
    uint64_t word = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // memcpy also reads from an address that is not aligned to eight bytes.
    std::memcpy(&word, bytes, sizeof word);
#else
    for (int k = 7; k >= 0; --k) word = word << 8 | static_cast<unsigned char>(bytes[k]);
#endif
    return word;
}

// The second line of the journal, without its CRLF, after a first line of
// this version's or an earlier one's.
std::string_view SecondLine(std::string_view journal) {
    std::string_view first = kFirstLine;
    if (journal.substr(0, first.size()) != first) first = kEarlierFirstLine;
    if (journal.substr(0, first.size()) != first) return {};
    journal.remove_prefix(first.size());
    const size_t end = journal.find("\r\n");
    return end == std::string_view::npos ? std::string_view() : journal.substr(0, end);
}

}  // namespace

// ---------------------------------------------------------------- the checksum

void ContentHash::Mix(uint64_t word) {
    // The sums stand in journals on disk: another constant or rotation here would make existing
    // ones no longer match their registry.reg.
    state_ ^= RotateLeft(word * kMultiplier1, 31) * kMultiplier2;
    state_ = RotateLeft(state_, 27) * 5 + 0x52dce729;
}

void ContentHash::Add(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        // The byte's place in its word follows from the total length, not from this piece: after
        // 10 bytes the next is shifted by 16. That makes the cuts between pieces irrelevant.
        const size_t shift = 8 * (length_ % 8);
        pending_ |= static_cast<uint64_t>(static_cast<unsigned char>(data[i])) << shift;
        ++length_;
        if (length_ % 8 == 0) {
            Mix(pending_);
            pending_ = 0;
            // Whole words at a time while they last.
            while (size - i - 1 >= 8) {
                Mix(WordAt(data + i + 1));
                i += 8;
                length_ += 8;
            }
        }
    }
}

uint64_t ContentHash::Sum() const {
    // Works on a copy, so more bytes can be added after a sum is taken.
    ContentHash last = *this;
    // The length tells apart contents that differ only in NULs at the end, which leave pending_
    // the same.
    last.Mix(pending_ ^ length_ * kMultiplier2);
    uint64_t h = last.state_ ^ length_;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

uint64_t Checksum(std::string_view bytes) {
    ContentHash hash;
    hash.Add(bytes);
    return hash.Sum();
}

// ---------------------------------------------------------------- the header

std::string Header(const Base& base) {
    // The text takes at most 98 bytes, with a size of twenty digits, so it is never cut.
    char line[128];
    std::snprintf(line, sizeof line, "%s; changes to registry.reg of %" PRIu64 " bytes with checksum %016" PRIx64 "\r\n",
                  kFirstLine, base.size, base.checksum);
    return line;
}

HeaderSays ReadHeader(std::string_view journal) {
    HeaderSays says;
    const std::string line(SecondLine(journal));
    uint64_t size = 0, checksum = 0;
    int end = 0;
    // %n is not counted in the result; it gives where the match ended, and that must be the line's
    // end, so a header with more text after it is not accepted.
    if (std::sscanf(line.c_str(), "; changes to registry.reg of %" SCNu64 " bytes with checksum %16" SCNx64 "%n",
                    &size, &checksum, &end) == 2 &&
        static_cast<size_t>(end) == line.size()) {
        says.kind = HeaderSays::kContent;
        says.base = Base{size, checksum};
        return says;
    }
    uintmax_t device = 0, inode = 0;
    intmax_t oldSize = 0, seconds = 0;
    long nanoseconds = 0;
    end = 0;
    // The size is read as signed so that a negative one can be refused before it becomes unsigned.
    if (std::sscanf(line.c_str(), "; changes to registry.reg %ju %ju %jd %jd.%ld%n", &device, &inode, &oldSize,
                    &seconds, &nanoseconds, &end) == 5 &&
        static_cast<size_t>(end) == line.size() && oldSize >= 0) {
        says.kind = HeaderSays::kOldIdentity;
        says.base.size = static_cast<uint64_t>(oldSize);
        says.modified.tv_sec = static_cast<time_t>(seconds);
        says.modified.tv_nsec = nanoseconds;
    }
    return says;
}

namespace {

std::string WrittenIntoText(const Base& base) {
    char line[128];
    std::snprintf(line, sizeof line, "; written into registry.reg of %" PRIu64 " bytes with checksum %016" PRIx64 "\r\n",
                  base.size, base.checksum);
    return line;
}

}  // namespace

std::string WrittenIntoLine(const Base& base) { return "\r\n" + WrittenIntoText(base); }

bool WentInto(std::string_view journal, const Base& base) {
    return journal.find("\n" + WrittenIntoText(base), CommittedLength(journal) == 0 ? 0 : CommittedLength(journal) - 1) !=
           std::string_view::npos;
}

size_t ChangeCount(std::string_view journal) {
    const std::string_view committed = journal.substr(0, CommittedLength(journal));
    size_t count = 0;
    for (size_t at = committed.find(kEndOfChange); at != std::string_view::npos;
         at = committed.find(kEndOfChange, at + 1))
        if (at == 0 || committed[at - 1] == '\n') ++count;
    return count;
}

size_t CommittedLength(std::string_view journal) {
    const size_t length = sizeof kEndOfChange - 1;
    size_t end = journal.rfind(kEndOfChange);
    // The marker counts only at the start of a line; one inside a line is passed over and the
    // search goes on backwards. For "x\n; end of change\r\n[KEY" the result is 2 + 17 = 19,
    // without the cut "[KEY".
    while (end != std::string_view::npos && end != 0 && journal[end - 1] != '\n')
        end = end == 0 ? std::string_view::npos : journal.rfind(kEndOfChange, end - 1);
    return end == std::string_view::npos ? 0 : end + length;
}

std::string ChangeText(const registry::Changes& changes) {
    std::string text;
    const std::vector<std::string>* section = nullptr;  // the key the last value line went under
    for (const registry::Change& change : changes) {
        switch (change.kind) {
        case registry::Change::Kind::KeyMade:
            text += regedit4::KeyLine(change.path);
            // A value line belongs to the key line above it, so after any other key line the next
            // value must name its key again.
            section = nullptr;
            break;
        case registry::Change::Kind::LinkMade:
            text += regedit4::LinkKeyLines(change.path);
            section = nullptr;
            break;
        case registry::Change::Kind::KeyDeleted:
            text += regedit4::DeletedKeyLine(change.path);
            section = nullptr;
            break;
        case registry::Change::Kind::ValueSet:
        case registry::Change::Kind::ValueDeleted:
            // Two values set in a row under one key share a single key line.
            if (!section || *section != change.path) text += regedit4::KeyLine(change.path);
            section = &change.path;
            text += change.kind == registry::Change::Kind::ValueSet ? regedit4::ValueLine(change.value)
                                                                    : regedit4::DeletedValueLine(change.value.name);
            break;
        }
    }
    return text;
}

}  // namespace standin::journal
