// The reader of REGEDIT4 text (regedit4_parser.h): the parser's members and
// the text helpers it shares with the import and the export.
#include "regedit4_parser.h"
#include "codepage1252.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace standin::regedit4 {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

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

Parser::Parser(std::string_view text, Mode mode, ParseError* error) : text_(text), mode_(mode), error_(error) {}

void Parser::ReadFrom(int fd) { fd_ = fd; }

void Parser::HashInto(journal::ContentHash* hash) { hash_ = hash; }

void Parser::ConvertFromUnicode(ImportCounts* counts) {
    unicode_ = true;
    counts_ = counts;
}

void Parser::CountLeftOut(ImportCounts* counts) { counts_ = counts; }

bool Parser::Run(registry::Key* root, size_t from) {
    std::string_view line;
    const char* header = unicode_ ? kVersion5Header : kHeader;
    // Not even the header: a file cut short, not one of another kind.
    if (!NextLine(&line)) return Fail("the file is empty");
    if (TrimBlanks(line) != header) return Fail(std::string("the first line must be \"") + header + "\"");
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
            if (s == kLinkMarker && current && current != root && mode_ != Mode::kExport) current->link = true;
            continue;
        }
        if (s.front() == '[') {
            if (!ParseSection(s, root, &current, &leftOut)) return false;
        } else if (s.front() == '"' || s.front() == '@') {
            if (!current && leftOut == Skipped::kNothing)
                return Fail("a value stands before the first [key] line");
            if (leftOut == Skipped::kDeletedKey) return Fail("a value stands under a deleted key");
            if (!ParseValue(s, current, leftOut)) return false;
        } else {
            return Fail("unexpected text \"" + Shorten(s) + "\"");
        }
    }
    return readFault_.empty() || Fail(readFault_);
}

bool Parser::NextLine(std::string_view* line) {
    size_t end = text_.find('\n', pos_);
    while (end == std::string_view::npos && fd_ >= 0) {
        // Only what was read now is searched: a long line costs its length.
        const size_t searched = text_.size() - std::min(pos_, text_.size());
        if (!Refill()) break;  // the end of the file: its last line may lack its line end
        end = text_.find('\n', searched);
    }
    if (!readFault_.empty() || pos_ >= text_.size()) return false;
    if (end == std::string_view::npos) end = text_.size();
    std::string_view l = text_.substr(pos_, end - pos_);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    pos_ = end + 1;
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

bool Parser::Name(std::string_view text, std::string* name) {
    if (!unicode_) {
        name->assign(text);
        return true;
    }
    return Utf8To1252(text, name);
}

std::string Parser::Shown(std::string_view text) const {
    const std::string utf8 = unicode_ ? std::string(text) : Cp1252ToUtf8(text);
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
    regedit4::LeftOut* left = reason == Skipped::kOtherRoot       ? &counts_->otherRoot
                              : reason == Skipped::kNotInCodePage ? &counts_->notInCodePage
                                                                  : &counts_->unusableName;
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
    if (s.back() != ']') return Fail("a [key] line must end with ']'");
    std::string_view path = s.substr(1, s.size() - 2);
    const bool deletion = !path.empty() && path.front() == '-';
    if (deletion) {
        if (mode_ != Mode::kChanges)
            return Fail("key deletions ([-...]) have no place in the machine's registry");
        path.remove_prefix(1);
    }
    std::string_view rootName = path.substr(0, path.find('\\'));
    if (!registry::NamesEqual(rootName, kRootName)) {
        if (mode_ != Mode::kExport)
            return Fail("only HKEY_LOCAL_MACHINE keys are kept, not \"" + Shorten(path) + "\"");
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
    bool inCodePage = true, usable = true;
    while (!path.empty()) {
        path.remove_prefix(1);  // the '\'
        size_t end = path.find('\\');
        std::string_view text = path.substr(0, end);
        path.remove_prefix(end == std::string_view::npos ? path.size() : end);
        if (text.empty()) return Fail("empty key name in the path");
        if (depth == names.size()) names.emplace_back();
        if (!Name(text, &names[depth])) inCodePage = false;
        if (names[depth].size() > registry::kMaxKeyNameLength)
            return Fail("key name longer than 255 characters");
        if (!IsUsableName(names[depth])) usable = false;
        if (++depth > registry::kMaxDepth) return Fail("key path deeper than 512 levels");
    }
    // Only an export converts names, and only an export leaves keys out.
    if (mode_ == Mode::kExport && (!inCodePage || !usable)) {
        *leftOut = !inCodePage ? Skipped::kNotInCodePage : Skipped::kUnusableName;
        Leave(*leftOut, true, sectionPath_);
        return true;
    }

    registry::Key* key = root;
    if (deletion) {
        if (depth == 0) return Fail("HKEY_LOCAL_MACHINE itself cannot be deleted");
        for (size_t i = 0; key && i + 1 < depth; ++i) key = registry::FindSubkey(key, names[i]);
        if (key) registry::RemoveSubkey(key, names[depth - 1]);
        *leftOut = Skipped::kDeletedKey;
        return true;
    }
    for (size_t i = 0; i < depth; ++i) key = registry::AddSubkey(key, names[i]);
    *current = key;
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
                return Fail(std::string("unknown escape \"\\") + next + "\" in a quoted text");
            c = next;
        }
        out->push_back(c);
    }
    return Fail("a quoted text is not closed on its line");
}

bool Parser::ParseValue(std::string_view s, registry::Key* key, Skipped leftOut) {
    std::string nameText;
    std::string_view rest;
    if (s.front() == '@') {
        rest = s.substr(1);
    } else if (!ParseQuoted(s, &nameText, &rest)) {
        return false;
    }
    if (nameText.size() > registry::kMaxValueNameLength)
        return Fail("value name longer than 16383 characters");
    rest = TrimBlanks(rest);
    if (rest.empty() || rest.front() != '=') return Fail("expected '=' after the value name");
    rest = TrimBlanks(rest.substr(1));

    // Whether the bytes are code page 1252 as the ANSI calls read them.
    bool inCodePage = true;
    DWORD type = REG_NONE;
    std::string data;
    if (!rest.empty() && rest.front() == '"') {
        std::string_view after;
        if (!ParseQuoted(rest, &text_buffer_, &after)) return false;
        if (!TrimBlanks(after).empty())
            return Fail("unexpected text after a quoted value: \"" + Shorten(after) + "\"");
        type = REG_SZ;
        inCodePage = Name(text_buffer_, &data);
        data.push_back('\0');
    } else if (rest.substr(0, 6) == "dword:") {
        DWORD n = 0;
        if (!ParseHexNumber(TrimBlanks(rest.substr(6)), &n))
            return Fail("dword: needs 1 to 8 hex digits");
        type = REG_DWORD;
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
    } else if (rest.substr(0, 4) == "hex:") {
        type = REG_BINARY;
        if (!ParseHexBytes(rest.substr(4), &data)) return false;
    } else if (rest.substr(0, 4) == "hex(") {
        size_t close = rest.find("):");
        if (close == std::string_view::npos || !ParseHexNumber(rest.substr(4, close - 4), &type))
            return Fail("hex(N): needs a type of 1 to 8 hex digits");
        if (!ParseHexBytes(rest.substr(close + 2), &data)) return false;
        if (unicode_ && IsStringType(type)) {
            inCodePage = Utf16To1252(data, &text_buffer_);
            data.swap(text_buffer_);
        }
    } else if (rest == "-") {
        if (mode_ != Mode::kChanges)
            return Fail("value deletions (=-) have no place in the machine's registry");
        registry::RemoveValue(key, nameText);
        return true;
    } else {
        return Fail("unknown value data \"" + Shorten(rest) + "\"");
    }

    std::string name;
    if (!Name(nameText, &name)) inCodePage = false;
    if (leftOut != Skipped::kNothing) {
        Leave(leftOut, false, "");  // with its key
    } else if (mode_ == Mode::kExport && (!inCodePage || !IsUsableName(name) || data.size() > registry::kMaxValueSize)) {
        const std::string example = Shown(sectionPath_) + " " + (nameText.empty() ? "@" : "\"" + Shown(nameText) + "\"");
        regedit4::LeftOut* left = !inCodePage              ? &counts_->notInCodePage
                                  : !IsUsableName(name) ? &counts_->unusableName
                                                        : &counts_->tooLarge;
        ++left->values;
        if (left->examples.size() < kLeftOutExamples) left->examples.push_back(example);
    } else {
        // Built a byte at a time, the bytes may have twice the room they need.
        if (data.capacity() - data.size() > kSlack) data.shrink_to_fit();
        registry::SetValue(key, name, type, std::move(data));
    }
    return true;
}

bool Parser::ParseHexBytes(std::string_view s, std::string* bytes) {
    for (;;) {
        s = TrimBlanks(s);
        bool continued = !s.empty() && s.back() == '\\';
        if (continued) s = TrimBlanks(s.substr(0, s.size() - 1));
        while (!s.empty()) {
            size_t comma = s.find(',');
            std::string_view item = TrimBlanks(s.substr(0, comma));
            int high = item.size() == 2 ? HexDigit(item[0]) : item.size() == 1 ? 0 : -1;
            int low = item.empty() ? -1 : HexDigit(item.back());
            if (high < 0 || low < 0)
                return Fail(item.empty() ? "missing hex byte between commas"
                                         : "bad hex byte \"" + Shorten(item) + "\"");
            bytes->push_back(static_cast<char>(high << 4 | low));
            if (comma == std::string_view::npos) break;
            s.remove_prefix(comma + 1);
            if (s.empty() && !continued) return Fail("hex data ends with a ','");
        }
        if (!continued) return true;
        if (!NextLine(&s)) return Fail("the file ends inside continued hex data");
    }
}

}  // namespace standin::regedit4
