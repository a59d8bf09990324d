// The reader of REGEDIT4 text (regedit4_parser.h): the parser's members and
// the text helpers it shares with the import and the export.
#include "regedit4_parser.h"
#include "code_page.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace standin::regedit4 {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeadingBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

// The roots regedit knows; an export's key of any other is no key at all.
bool IsRootName(std::string_view name) {
    for (const char* root : {kRootName, "HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT", "HKEY_USERS",
                             "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA"})
        if (registry::NamesEqual(name, root)) return true;
    return false;
}

// Adds the NUL regedit adds to text-typed hex data that lacks its final
// one: a character of UTF-16 or a byte. Empty data, and UTF-16 of an odd
// number of bytes, stay as they are.
void AddFinalNul(std::string* data, bool wide) {
    const size_t unit = wide ? 2 : 1;
    if (data->empty() || data->size() % unit != 0) return;
    if (data->compare(data->size() - unit, unit, std::string(unit, '\0')) != 0) data->append(unit, '\0');
}

}  // namespace

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 1 to 8 hex digits, nothing else.
bool ParseHexNumber(std::string_view s, DWORD* number) {
    if (s.empty() || s.size() > 8) return false;
    DWORD n = 0;
    for (char c : s) {
        int d = HexDigit(c);
        if (d < 0) return false;
        n = (n << 4) | static_cast<DWORD>(d);
    }
    *number = n;
    return true;
}

std::string Shorten(std::string_view s) {
    constexpr size_t kMax = 40;
    return s.size() <= kMax ? std::string(s) : std::string(s.substr(0, kMax)) + "...";
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// ---------------------------------------------------------------- the parser

Parser::Parser(std::string_view text, Mode mode, ParseError* error)
    : text_(text), mode_(mode), error_(error), regeditSyntax_(mode == Mode::kExport) {}

void Parser::ReadFrom(int fd) { fd_ = fd; }

void Parser::HashInto(journal::ContentHash* hash) { hash_ = hash; }

void Parser::ConvertFromUnicode(ImportCounts* counts) {
    unicode_ = true;
    counts_ = counts;
}

void Parser::CountLeftOut(ImportCounts* counts) { counts_ = counts; }

void Parser::SetCodePage(UINT codePage) { codePage_ = codePage; }

void Parser::ReadConvertedText(UINT codePage) {
    codePage_ = codePage;
    textUtf8_ = true;
}

bool Parser::Run(registry::Key* root, size_t from) {
    std::string_view line;
    // Not even the header: a file cut short, not one of another kind.
    if (!NextLine(&line)) return Fail("the file is empty");
    if (regeditSyntax_) {
        // regedit takes blanks before the header, nothing after it. The
        // header says what hex(1), hex(2) and hex(7) data holds, whatever
        // the file's encoding: UTF-16 after a version 5.00 header.
        const std::string_view header = TrimLeadingBlanks(line);
        wideHexText_ = header == kVersion5Header;
        if (!wideHexText_ && (unicode_ || header != kHeader))
            return Fail(unicode_ ? std::string("the first line must be \"") + kVersion5Header + "\"" +
                                       (header == kHeader ? " (a REGEDIT4 export is ANSI text, with no byte order mark)" : "")
                                 : std::string("the first line must be \"") + kHeader + "\" or \"" +
                                       kVersion5Header + "\"");
    } else {
        // The machine's own files are version 5 text in UTF-8 (its file with
        // the byte order mark); those of earlier versions REGEDIT4.
        if (line.substr(0, kUtf8Mark.size()) == kUtf8Mark) line.remove_prefix(kUtf8Mark.size());
        unicode_ = TrimBlanks(line) == kVersion5Header;
        wideHexText_ = unicode_;
        if (!unicode_ && TrimBlanks(line) != kHeader)
            return Fail(std::string("the first line must be \"") + kVersion5Header + "\" or \"" + kHeader + "\"");
    }
    if (from > pos_) {
        lineNumber_ += static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                                   text_.begin() + static_cast<std::ptrdiff_t>(from), '\n'));
        pos_ = from;
    }
    registry::Key* current = nullptr;
    Skipped leftOut = Skipped::kNothing;
    while (NextLine(&line)) {
        std::string_view s = TrimBlanks(line);
        if (s.empty()) continue;
        if (s.front() == ';') {
            // The machine's own files mark link keys; in an export it is a comment.
            if (s == kLinkMarker && current && current != root && !regeditSyntax_) current->link = true;
            continue;
        }
        if (s.front() == '#' && regeditSyntax_) continue;  // regedit's other comment line
        if (s.front() == '[') {
            if (!ParseSection(s, root, &current, &leftOut)) return false;
        } else if (s.front() == '"' || s.front() == '@') {
            if (!current && leftOut == Skipped::kNothing)
                return Skip("a value stands before the first [key] line");
            if (leftOut == Skipped::kDeletedKey) return Skip("a value stands under a deleted key");
            if (!ParseValue(s, current, leftOut)) return false;
        } else {
            return Skip("unexpected text \"" + Shorten(s) + "\"");
        }
    }
    return readFault_.empty() || Fail(readFault_);
}

bool Parser::NextLine(std::string_view* line) {
    const char* ends = regeditSyntax_ ? "\r\n" : "\n";
    size_t end = text_.find_first_of(ends, pos_);
    // A CR that ends the window may be the first half of a CRLF.
    while ((end == std::string_view::npos || (text_[end] == '\r' && end + 1 == text_.size())) && fd_ >= 0) {
        // Only what was read now is searched (from the CR, which stays unread):
        // a long line costs its length.
        const size_t unread = text_.size() - std::min(pos_, text_.size());
        const size_t from = end == std::string_view::npos ? unread : end - pos_;
        if (!Refill()) break;  // the end of the file: its last line may lack its line end
        end = text_.find_first_of(ends, from);
    }
    if (!readFault_.empty() || pos_ >= text_.size()) return false;
    if (end == std::string_view::npos) end = text_.size();
    std::string_view l = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (end < text_.size() && text_[end] == '\r') {
        if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    } else if (!l.empty() && l.back() == '\r') {
        l.remove_suffix(1);
    }
    ++lineNumber_;
    *line = l;
    return true;
}

bool Parser::Refill() {
    constexpr size_t kPiece = 1 << 20, kLeastPiece = 4096;
    // No more than what is left of a file: a small one costs its size.
    size_t piece = kPiece;
    struct stat info;
    const off_t at = lseek(fd_, 0, SEEK_CUR);
    if (at >= 0 && fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= at)
        piece = std::clamp(static_cast<size_t>(info.st_size - at) + 1, kLeastPiece, kPiece);
    const size_t unread = pos_ < text_.size() ? text_.size() - pos_ : 0;
    window_.erase(0, window_.size() - unread);
    pos_ = 0;
    const size_t had = window_.size();
    window_.resize(had + piece);
    ssize_t n;
    do {
        n = read(fd_, window_.data() + had, piece);
    } while (n < 0 && errno == EINTR);
    window_.resize(had + static_cast<size_t>(n > 0 ? n : 0));
    if (hash_) hash_->Add(window_.data() + had, window_.size() - had);
    text_ = window_;
    if (n < 0) readFault_ = std::string("cannot read the file: ") + std::strerror(errno);
    if (n <= 0) fd_ = -1;
    return n > 0;
}

bool Parser::Fail(const std::string& message) {
    error_->line = lineNumber_ == 0 ? 1 : lineNumber_;
    error_->message = readFault_.empty() ? message : readFault_;
    return false;
}

bool Parser::Skip(const std::string& message) {
    return Fail(regeditSyntax_ ? message + "; regedit would have skipped this line" : message);
}

bool Parser::SkipValue(const std::string& message) {
    if (!regeditSyntax_) return Fail(message);
    return Fail(message + "; regedit would have skipped the value of line " + std::to_string(valueLine_) +
                (valueLine_ == lineNumber_ ? "" : " and the lines after it to this one"));
}

bool Parser::EndsLine(std::string_view rest) const {
    rest = TrimLeadingBlanks(rest);
    return rest.empty() || (regeditSyntax_ && rest.front() == ';');
}

void Parser::Name(std::string_view text, std::string* name) const {
    if (!unicode_ && !textUtf8_)
        *name = AnsiToUtf8(codePage_, text);
    else if (IsWellFormedUtf8(text))
        name->assign(text);
    else
        *name = WellFormedUtf8(text);
}

std::string Parser::StringData(std::string_view text) const {
    return unicode_ || textUtf8_ ? Utf8ToUtf16(text) : AnsiToUtf16(codePage_, text);
}

std::string Parser::Shown(std::string_view text) const {
    const std::string utf8 = unicode_ || textUtf8_ ? WellFormedUtf8(text) : AnsiToUtf8(codePage_, text);
    std::string out;
    size_t characters = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xc0) != 0x80 && ++characters > kShownCharacters) return out + "...";
        if (c < 0x20 || c == 0x7f) {
            static const char kDigits[] = "0123456789ABCDEF";
            out += "\\x";
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void Parser::Leave(Skipped reason, bool key, std::string_view example) {
    regedit4::LeftOut* left = reason == Skipped::kOtherRoot ? &counts_->otherRoot : &counts_->unusableName;
    ++(key ? left->keys : left->values);
    if (left->examples.size() < kLeftOutExamples && !example.empty()) left->examples.push_back(Shown(example));
}

bool Parser::ParseSection(std::string_view s, registry::Key* root, registry::Key** current, Skipped* leftOut) {
    // A key's values usually stand in one section: what the vector
    // reserved beyond them would be most of a large registry's memory.
    // A key met again keeps its room, so that sections that take turns
    // do not copy its values again and again.
    if (*current && valuesBefore_ == 0) (*current)->values.shrink_to_fit();
    *current = nullptr;
    *leftOut = Skipped::kNothing;
    if (s.back() != ']') {
        // Which of regedit's versions would read the key of such a line, and as what, is not known.
        if (regeditSyntax_ && s.find(']') != std::string_view::npos)
            return Fail("text after the ']' that ends the key's path: \"" + Shorten(s.substr(s.rfind(']') + 1)) + "\"");
        return Skip("a [key] line must end with ']'");
    }
    std::string_view path = s.substr(1, s.size() - 2);
    const bool deletion = !path.empty() && path.front() == '-';
    if (deletion) {
        if (mode_ == Mode::kMachine)
            return Fail("key deletions ([-...]) have no place in the machine's registry");
        path.remove_prefix(1);
    }
    // regedit makes and deletes the key without the backslashes that end its path.
    if (regeditSyntax_)
        while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    std::string_view rootName = path.substr(0, path.find('\\'));
    if (regeditSyntax_ && !IsRootName(rootName)) return Skip("\"" + Shown(rootName) + "\" is no root of the registry");
    if (!registry::NamesEqual(rootName, kRootName)) {
        if (mode_ != Mode::kExport)
            return Fail("only HKEY_LOCAL_MACHINE keys are kept, not \"" + Shorten(path) + "\"");
        // A deletion of another root's key leaves nothing out.
        *leftOut = deletion ? Skipped::kDeletedKey : Skipped::kOtherRoot;
        if (deletion) return true;
        // The other roots named, rather than the first keys of one of them.
        const std::string shown = Shown(rootName);
        std::vector<std::string>& roots = counts_->otherRoot.examples;
        Leave(Skipped::kOtherRoot, true, std::find(roots.begin(), roots.end(), shown) == roots.end() ? rootName : "");
        *leftOut = Skipped::kOtherRoot;
        return true;
    }
    if (counts_) sectionPath_.assign(path);
    path.remove_prefix(rootName.size());

    // The names first, so that a fault leaves the tree as it was.
    std::vector<std::string>& names = names_;
    size_t depth = 0;
    bool usable = true;
    while (!path.empty()) {
        path.remove_prefix(1);  // the '\'
        size_t end = path.find('\\');
        std::string_view text = path.substr(0, end);
        path.remove_prefix(end == std::string_view::npos ? path.size() : end);
        if (text.empty()) return Skip("empty key name in the path");
        if (depth == names.size()) names.emplace_back();
        Name(text, &names[depth]);
        if (Utf16Units(names[depth]) > registry::kMaxKeyNameLength)
            return Skip("key name longer than 255 characters");
        if (!IsUsableName(names[depth])) usable = false;
        if (++depth > registry::kMaxDepth) return Skip("key path deeper than 512 levels");
    }
    if (deletion && depth == 0) return Skip("HKEY_LOCAL_MACHINE itself cannot be deleted");
    // Only an export leaves keys out; a key no call can name is not there
    // to delete.
    if (mode_ == Mode::kExport && !usable) {
        *leftOut = deletion ? Skipped::kDeletedKey : Skipped::kUnusableName;
        if (!deletion) Leave(*leftOut, true, sectionPath_);
        return true;
    }

    registry::Key* key = root;
    if (deletion) {
        for (size_t i = 0; key && i + 1 < depth; ++i) key = registry::FindSubkey(key, names[i]);
        if (key) registry::RemoveSubkey(key, names[depth - 1]);
        *leftOut = Skipped::kDeletedKey;
        return true;
    }
    for (size_t i = 0; i < depth; ++i) key = registry::AddSubkey(key, names[i]);
    *current = key;
    registry::Read(*key, registry::kUnreadValues);
    valuesBefore_ = key->values.size();
    return true;
}

bool Parser::ParseQuoted(std::string_view s, std::string* out, std::string_view* rest) {
    out->clear();
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            *rest = s.substr(i + 1);
            return true;
        }
        if (c == '\\') {
            if (i + 1 >= s.size()) break;
            char next = s[++i];
            if (next != '\\' && next != '"')
                return Skip(std::string("unknown escape \"\\") + next + "\" in a quoted text");
            c = next;
        }
        out->push_back(c);
    }
    return Skip("a quoted text is not closed on its line");
}

bool Parser::ParseValue(std::string_view s, registry::Key* key, Skipped leftOut) {
    valueLine_ = lineNumber_;
    std::string nameText;
    std::string_view rest;
    if (s.front() == '@') {
        rest = s.substr(1);
    } else if (!ParseQuoted(s, &nameText, &rest)) {
        return false;
    }
    std::string name;
    Name(nameText, &name);
    if (Utf16Units(name) > registry::kMaxValueNameLength)
        return Skip("value name longer than 16383 characters");
    rest = TrimBlanks(rest);
    if (rest.empty() || rest.front() != '=') return Skip("expected '=' after the value name");
    rest = TrimBlanks(rest.substr(1));

    DWORD type = REG_NONE;
    std::string data;
    if (!rest.empty() && rest.front() == '"') {
        std::string_view after;
        if (!ParseQuoted(rest, &text_buffer_, &after)) return false;
        if (!EndsLine(after))
            return Skip("unexpected text after a quoted value: \"" + Shorten(after) + "\"");
        type = REG_SZ;
        data = StringData(text_buffer_);
        data.append(2, '\0');
    } else if (rest.substr(0, 6) == "dword:") {
        const std::string_view digits = TrimLeadingBlanks(rest.substr(6));
        const size_t count = std::find_if(digits.begin(), digits.end(), [](char c) { return HexDigit(c) < 0; }) -
                             digits.begin();
        DWORD n = 0;
        if (!ParseHexNumber(digits.substr(0, count), &n) || !EndsLine(digits.substr(count)))
            return Skip("dword: needs 1 to 8 hex digits");
        type = REG_DWORD;
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
    } else if (rest.substr(0, 4) == "hex:") {
        type = REG_BINARY;
        if (!ParseHexBytes(rest.substr(4), &data)) return false;
    } else if (rest.substr(0, 4) == "hex(") {
        size_t close = rest.find("):");
        if (close == std::string_view::npos || !ParseHexNumber(rest.substr(4, close - 4), &type))
            return Skip("hex(N): needs a type of 1 to 8 hex digits");
        if (!ParseHexBytes(rest.substr(close + 2), &data)) return false;
        if (regeditSyntax_ && IsStringType(type)) AddFinalNul(&data, wideHexText_);
        if (!wideHexText_ && IsStringType(type)) data = AnsiToUtf16(codePage_, data);
    } else if (!rest.empty() && rest.front() == '-' && EndsLine(rest.substr(1))) {
        if (mode_ == Mode::kMachine)
            return Fail("value deletions (=-) have no place in the machine's registry");
        if (key) registry::RemoveValue(key, name);
        return true;
    } else {
        return Skip("unknown value data \"" + Shorten(rest) + "\"");
    }

    if (leftOut != Skipped::kNothing) {
        Leave(leftOut, false, "");  // with its key
    } else if (mode_ == Mode::kExport && (!IsUsableName(name) || data.size() > registry::kMaxValueSize)) {
        const std::string example = Shown(sectionPath_) + " " + (nameText.empty() ? "@" : "\"" + Shown(nameText) + "\"");
        regedit4::LeftOut* left = !IsUsableName(name) ? &counts_->unusableName : &counts_->tooLarge;
        ++left->values;
        if (left->examples.size() < kLeftOutExamples) left->examples.push_back(example);
    } else {
        // Built a byte at a time, the bytes may have twice the room they need.
        if (data.capacity() - data.size() > kSlack) data.shrink_to_fit();
        registry::SetValue(key, name, type, std::move(data));
    }
    return true;
}

// The data after "hex:" or "hex(N):" goes on over the lines that a ",\"
// continues (blanks may stand between the two, and after the '\'). In an
// export, as regedit reads it: a ';' comment may follow a byte, a ',' or
// the '\'; a trailing ',' ends the data; blank lines and ';' comment lines
// between continued lines are passed over; the end of the file ends the
// data. regedit drops the value for a '\' with no ',' before it (so bytes
// cannot be split across lines), for a continued line that is a '\' alone
// or begins with a ',', and for any other line that is no hex data where a
// continued one must be (a '#' comment, the next value, a [key]).
bool Parser::ParseHexBytes(std::string_view s, std::string* bytes) {
    bool continued = false;
    if (!ParseHexLine(s, true, bytes, &continued)) return false;
    while (continued) {
        std::string_view line;
        if (!NextLine(&line)) {
            if (regeditSyntax_) return readFault_.empty() || Fail(readFault_);
            return Fail("the file ends inside continued hex data");
        }
        line = TrimBlanks(line);
        if (line.empty() && !regeditSyntax_) return Fail("a blank line where continued hex data goes on");
        if (regeditSyntax_ && (line.empty() || line.front() == ';')) continue;
        // The next value, a [key] or a '#' comment: regedit takes it for continued data, and drops both.
        if (regeditSyntax_ && std::string_view("\"@[#").find(line.front()) != std::string_view::npos)
            return SkipValue("the line after a \",\\\" is no hex data: \"" + Shorten(line) + "\"");
        if (!ParseHexLine(line, false, bytes, &continued)) return false;
    }
    return true;
}

bool Parser::ParseHexLine(std::string_view s, bool first, std::string* bytes, bool* continued) {
    *continued = false;
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < s.size() && IsBlank(s[i])) ++i;
    };
    auto endsHere = [&] { return i == s.size() || (regeditSyntax_ && s[i] == ';'); };
    // The '\' at i continues the data when only blanks (or a comment) follow it.
    auto continues = [&] {
        ++i;
        if (!EndsLine(s.substr(i)))
            return SkipValue("text after the '\\' that continues hex data: \"" + Shorten(s.substr(i)) + "\"");
        *continued = true;
        return true;
    };
    skipBlanks();
    if (endsHere()) return true;  // no bytes: hex: alone
    if (s[i] == '\\') {
        if (first) return continues();  // the bytes start on the next line
        return SkipValue("a line of continued hex data holds only a '\\'");
    }
    if (s[i] == ',') return SkipValue(first ? "missing hex byte before a ','" : "a line of continued hex data begins with a ','");
    for (;;) {
        // One byte: one or two hex digits.
        const size_t start = i;
        while (i < s.size() && i - start < 3 && HexDigit(s[i]) >= 0) ++i;
        const size_t end = i;
        while (i < s.size() && s[i] != ',' && s[i] != '\\' && !IsBlank(s[i]) && !(regeditSyntax_ && s[i] == ';')) ++i;
        const std::string_view item = s.substr(start, i - start);
        if (end == start || end - start > 2 || i != end) return SkipValue("bad hex byte \"" + Shorten(item) + "\"");
        const int high = end - start == 2 ? HexDigit(s[start]) : 0;
        bytes->push_back(static_cast<char>(high << 4 | HexDigit(s[end - 1])));
        if (i < s.size() && IsBlank(s[i])) {
            // Blanks after a byte only before the end of the line.
            skipBlanks();
            if (endsHere()) return true;
            return SkipValue(s[i] == '\\' ? "no ',' before the '\\' that continues hex data"
                                           : "blanks between a hex byte and what follows it");
        }
        if (endsHere()) return true;
        if (s[i] == '\\') return SkipValue("no ',' before the '\\' that continues hex data");
        ++i;  // the ','
        skipBlanks();
        if (endsHere()) {
            if (regeditSyntax_) return true;  // regedit ends the data at a trailing ','
            return Fail("hex data ends with a ','");
        }
        if (s[i] == '\\') return continues();
        if (s[i] == ',') return SkipValue("missing hex byte between commas");
    }
}

}  // namespace standin::regedit4
