// The text form of HKEY_LOCAL_MACHINE (registry_tree.h).
//
// The simulated machine keeps its registry in MACHINE/registry.reg as a file
// that regedit can import: version 5 text, in UTF-8 with its byte order mark.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Vendor]
//   @="default value"
//   "Name"="text"
//   "Count"=dword:0000002a
//   "Blob"=hex:01,02,03
//   "Other"=hex(7):41,00,00,00,00,00
//
// Write() produces CRLF line ends, as regedit does; Parse() accepts CRLF or
// LF. Every value survives Write() and Parse() byte for byte:
//   "text"        only a REG_SZ whose UTF-16 is text of printable characters
//                 with one final NUL, written as UTF-8
//   dword:        only a REG_DWORD of exactly 4 bytes
//   hex:          REG_BINARY
//   hex(N):       everything else (N is the type in hex), the bytes as they
//                 are: the text of string types is UTF-16
// Long hex data is wrapped with ",\" and a continuation line indented by two
// blanks, as regedit does. Names and strings escape '\' and '"' with '\'.
// Names are the tree's UTF-8, a half of no pair among them as WTF-8
// (code_page.h). Every key gets its own section, so empty keys survive; the
// root gets one only when it holds values. Comments (';') are accepted on
// read and not kept, but for the line "; link" in a key's section, which
// makes the key a link key (registry_tree.h): regedit takes it for a comment.
//
// Earlier versions wrote REGEDIT4 text, ANSI in the machine's code page,
// their strings as the ANSI calls gave them: such a file is read as it is,
// each name and string converted as the ANSI calls convert them
// (FileFormat::kEarlier), and is written anew in this form at its first
// change.
//
// Changes to a registry are written in the same syntax, with regedit's two
// forms of deletion, and applied in order by ApplyChanges():
//   [HKEY_LOCAL_MACHINE\A\B]      creates the key and its parents
//   "Name"=...                    sets a value of the key named above
//   "Name"=-                      deletes that value
//   [-HKEY_LOCAL_MACHINE\A\B]     deletes the key and everything below it
#ifndef STANDIN_REGEDIT4_FORMAT_H
#define STANDIN_REGEDIT4_FORMAT_H

#include "registry_journal.h"
#include "registry_tree.h"
#include "code_page.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace standin::regedit4 {

inline constexpr const char* kRootName = "HKEY_LOCAL_MACHINE";
inline constexpr const char* kLinkMarker = "; link";

// True when the name can stand in the file: no CR or LF. The length limits
// of registry_tree.h are the caller's to check.
bool IsWritableName(std::string_view name);

// True when the calls can name it too: no NUL either. An import leaves out
// what has another name.
bool IsUsableName(std::string_view name);

struct ParseError {
    int line = 0;  // 1-based line of the file where the fault was found
    std::string message;
};

// The form a machine's file or journal was read in: this version's, or an
// earlier version's REGEDIT4 text, ANSI of earlierCodePage.
enum class FileFormat { kCurrent, kEarlier };

// Reads a whole file. On failure *root holds no useful tree and *error says where.
bool Parse(std::string_view text, registry::Key* root, ParseError* error, UINT earlierCodePage = kWesternCodePage,
           FileFormat* format = nullptr);

// Parse() of what is left to read of a file, read a piece at a time; the
// bytes read go to *hash too when it is given.
bool ParseFile(int fd, registry::Key* root, ParseError* error, journal::ContentHash* hash = nullptr,
               UINT earlierCodePage = kWesternCodePage, FileFormat* format = nullptr);

// Applies a text of changes (starting with its own header line) to root,
// in order; only those from byte `from` on, when the earlier ones are in root
// already. On failure *root is half changed and *error says where.
bool ApplyChanges(std::string_view text, registry::Key* root, ParseError* error, size_t from = 0,
                  UINT earlierCodePage = kWesternCodePage, FileFormat* format = nullptr);

// Where Write() put a key's section: where its line starts in the text,
// how deep the key lies (0 for the root's own values), its name (the
// tree's, which it names while the tree lasts) and whether it is a link.
struct SectionPlace {
    size_t begin = 0;
    size_t depth = 0;
    std::string_view name;
    bool link = false;
};

// The file text for root; with places, where each section went.
std::string Write(const registry::Key& root, std::vector<SectionPlace>* places = nullptr);

// How a value stands in a text: as the tree keeps it (this version's files,
// a version 5.00 export before it becomes UTF-16), or in a REGEDIT4 export
// of a code page (ansi): the same text, which is converted whole to the code
// page once written, but for the bytes of hex(1), hex(2) and hex(7), which
// are the string's in the code page.
struct TextForm {
    bool ansi = false;
    UINT codePage = kWesternCodePage;
};

// The subkeys of key in the order the file has them: by name, without
// regard to ASCII case (SortsBefore).
std::vector<const registry::Key*> SortedSubkeys(const registry::Key& key);

// Whether the name a comes before b in that order: byte by byte, ASCII
// letters in upper case.
bool SortsBefore(std::string_view a, std::string_view b);

// Lines of a text of changes, each with its CRLF.
std::string KeyLine(const std::vector<std::string>& path);
std::string LinkKeyLines(const std::vector<std::string>& path);  // a new link key
std::string DeletedKeyLine(const std::vector<std::string>& path);
std::string ValueLine(const registry::Value& value, const TextForm& form = TextForm());
// Whether ValueLine writes the value as "text" (a REG_SZ of printable
// characters and one final NUL), not as hex.
bool WrittenAsText(const registry::Value& value);
// The value as hex(T) bytes, whatever they hold.
std::string HexValueLine(const registry::Value& value);
std::string DeletedValueLine(std::string_view name);

}  // namespace standin::regedit4

#endif  // STANDIN_REGEDIT4_FORMAT_H
