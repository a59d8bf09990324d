// The reader of REGEDIT4 text, shared by the text format (regedit4_format.cpp:
// the machine's file and texts of changes) and the import of regedit exports
// (registry_import.cpp).
#ifndef STANDIN_REGEDIT4_PARSER_H
#define STANDIN_REGEDIT4_PARSER_H

#include "regedit4_format.h"
#include "registry_import.h"
#include "registry_journal.h"
#include "code_page.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace standin::regedit4 {

inline constexpr const char* kHeader = "REGEDIT4";
inline constexpr const char* kVersion5Header = "Windows Registry Editor Version 5.00";
// The mark UTF-8 text may start with, and the line end of every file written.
inline constexpr std::string_view kUtf8Mark = "\xef\xbb\xbf";
inline constexpr std::string_view kNewline = "\r\n";
// The longest name a message shows, in characters.
inline constexpr size_t kShownCharacters = 60;
// The room a value's bytes may have beyond them once read.
inline constexpr size_t kSlack = 8;

std::string_view TrimBlanks(std::string_view s);
int HexDigit(char c);
bool ParseHexNumber(std::string_view s, DWORD* number);
std::string Shorten(std::string_view s);
bool IsStringType(DWORD type);

enum class Mode {
    kMachine,  // the machine's own file: HKEY_LOCAL_MACHINE only, no deletions
    kChanges,  // a text of changes applied to a tree
    kExport,   // a regedit export of a whole machine, in the syntax regedit reads
};

// Why the values under the current [key] line are not kept.
enum class Skipped { kNothing, kOtherRoot, kUnusableName, kDeletedKey };

class Parser {
public:
    Parser(std::string_view text, Mode mode, ParseError* error);

    // Reads the file a piece at a time, so that only its tree stays in memory.
    void ReadFrom(int fd);
    // Every byte read from the file goes to *hash too.
    void HashInto(journal::ContentHash* hash);

    // Version 5 text (already UTF-8): names stay UTF-8, the text of
    // "quoted" values becomes UTF-16. Its header says whether the text of
    // hex(1), hex(2) and hex(7) data is UTF-16 (a version 5.00 header) or
    // ANSI of the code page.
    void ConvertFromUnicode(ImportCounts* counts);
    void CountLeftOut(ImportCounts* counts);
    // REGEDIT4 text is ANSI text of this code page (1252 unless set):
    // names become UTF-8 and the text of string values UTF-16.
    void SetCodePage(UINT codePage);
    // REGEDIT4 text of codePage converted to UTF-8 before it is read, as a
    // Windows program reads it, so that no byte of a character of two bytes
    // is taken for a '\' or a '"': names and "quoted" text are UTF-8, the
    // bytes of hex(1), hex(2) and hex(7) still ANSI of codePage.
    void ReadConvertedText(UINT codePage);
    // After Run: whether the text was version 5 (a machine's file or
    // journal of this version), not REGEDIT4.
    bool ReadUnicode() const { return unicode_; }

    // Reads the text from byte `from` on (after its first line, which must
    // be the header).
    bool Run(registry::Key* root, size_t from = 0);

private:
    // The next line without its line end: LF or CRLF, and in an export a CR
    // alone too, as regedit reads them.
    bool NextLine(std::string_view* line);

    // Reads on from the file: the unread part of the window moves to its
    // front (the lines before it are done with) and more follows. False at
    // the end of the file or on a fault, which readFault_ then says.
    bool Refill();
    bool Fail(const std::string& message);
    // A fault of a line that regedit would skip, going on with the next: an
    // export with one is refused whole all the same, since what regedit makes
    // of the rest is not the file (a refused value may take the lines after
    // it with it), and the message says what regedit would have done.
    bool Skip(const std::string& message);
    // The same for a fault in continued hex data: regedit drops the value.
    bool SkipValue(const std::string& message);
    // Whether what is left of a line ends it: blanks, and in an export a
    // ';' comment after them.
    bool EndsLine(std::string_view rest) const;

    // A name as it is kept, in UTF-8: version 5 text as it is (made
    // well-formed), REGEDIT4 text converted from its code page.
    void Name(std::string_view text, std::string* name) const;

    // The UTF-16 bytes of the text of a string value, as the file has it.
    std::string StringData(std::string_view text) const;

    // A name as a message shows it: UTF-8, control characters as \xNN,
    // cut short when long.
    std::string Shown(std::string_view text) const;

    // Counts a key or value left out, naming the first few.
    void Leave(Skipped reason, bool key, std::string_view example);

    bool ParseSection(std::string_view s, registry::Key* root, registry::Key** current, Skipped* leftOut);

    // A "quoted" string with \\ and \" escapes at the start of s; the rest
    // after the closing quote goes to *rest.
    bool ParseQuoted(std::string_view s, std::string* out, std::string_view* rest);

    bool ParseValue(std::string_view s, registry::Key* key, Skipped leftOut);

    // Comma-separated bytes; a line ending in ",\" goes on on the next line.
    bool ParseHexBytes(std::string_view s, std::string* bytes);
    // One line of them; *continued says whether the data goes on.
    bool ParseHexLine(std::string_view s, bool first, std::string* bytes, bool* continued);

    std::string_view text_;  // the text, or the window of the file read so far
    int fd_ = -1;            // the file, until its end
    std::string window_;
    std::string readFault_;
    Mode mode_;
    ParseError* error_;
    bool unicode_ = false;
    bool textUtf8_ = false;
    UINT codePage_ = kWesternCodePage;
    bool regeditSyntax_;       // an export: the syntax regedit reads, not the machine's own
    bool wideHexText_ = false;  // hex(1), hex(2) and hex(7) data is UTF-16LE: a version 5.00 header
    ImportCounts* counts_ = nullptr;
    journal::ContentHash* hash_ = nullptr;
    std::vector<std::string> names_;  // the names of the current [key] line
    std::string sectionPath_;         // its path as the text has it, for messages
    size_t valuesBefore_ = 0;         // the values its key had before the line
    std::string text_buffer_;         // reused for quoted and converted text
    size_t pos_ = 0;
    int lineNumber_ = 0;
    int valueLine_ = 0;  // the line the value being read began on
};

}  // namespace standin::regedit4

#endif  // STANDIN_REGEDIT4_PARSER_H
