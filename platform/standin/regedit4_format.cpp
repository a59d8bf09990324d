#include "regedit4_format.h"
#include "ascii.h"
#include "codepage1252.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace standin::regedit4 {
namespace {

constexpr const char* kHeader = "REGEDIT4";
constexpr const char* kVersion5Header = "Windows Registry Editor Version 5.00";
constexpr const char* kNewline = "\r\n";
constexpr size_t kWrapColumn = 76;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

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

bool IsPrintable(std::string_view bytes) {
    for (unsigned char c : bytes)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

std::string Shorten(std::string_view s) {
    constexpr size_t kMax = 40;
    return s.size() <= kMax ? std::string(s) : std::string(s.substr(0, kMax)) + "...";
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

}  // namespace

bool IsWritableName(std::string_view name) {
    return name.find_first_of("\r\n") == std::string_view::npos;
}

// ---------------------------------------------------------------- reading

namespace {

enum class Mode {
    kMachine,  // the machine's own file: HKEY_LOCAL_MACHINE only, no deletions
    kChanges,  // a text of changes applied to a tree
    kExport,   // a regedit export of a whole machine
};

// Why the values under the current [key] line are not kept.
enum class LeftOut { kNothing, kOtherRoot, kNotInCodePage, kDeletedKey };

class Parser {
public:
    Parser(std::string_view text, Mode mode, ParseError* error) : text_(text), mode_(mode), error_(error) {}

    // Reads the file a piece at a time, so that only its tree stays in memory.
    void ReadFrom(int fd) { fd_ = fd; }

    // Version 5 text (already UTF-8): names and strings become code page 1252.
    void ConvertFromUnicode(ImportCounts* counts) {
        unicode_ = true;
        counts_ = counts;
    }
    void CountLeftOut(ImportCounts* counts) { counts_ = counts; }

    // Reads the text from byte `from` on (after its first line, which must
    // be the header).
    bool Run(Key* root, size_t from = 0) {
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
        Key* current = nullptr;
        LeftOut leftOut = LeftOut::kNothing;
        while (NextLine(&line)) {
            std::string_view s = TrimBlanks(line);
            if (s.empty() || s.front() == ';') continue;
            if (s.front() == '[') {
                if (!ParseSection(s, root, &current, &leftOut)) return false;
            } else if (s.front() == '"' || s.front() == '@') {
                if (!current && leftOut == LeftOut::kNothing)
                    return Fail("a value stands before the first [key] line");
                if (leftOut == LeftOut::kDeletedKey) return Fail("a value stands under a deleted key");
                if (!ParseValue(s, current, leftOut)) return false;
            } else {
                return Fail("unexpected text \"" + Shorten(s) + "\"");
            }
        }
        return readFault_.empty() || Fail(readFault_);
    }

private:
    bool NextLine(std::string_view* line) {
        size_t end = text_.find('\n', pos_);
        while (end == std::string_view::npos && fd_ >= 0) {
            if (!Refill()) return false;
            end = text_.find('\n', pos_);
        }
        if (pos_ >= text_.size()) return false;
        if (end == std::string_view::npos) end = text_.size();
        std::string_view l = text_.substr(pos_, end - pos_);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        pos_ = end + 1;
        ++lineNumber_;
        *line = l;
        return true;
    }

    // Reads on from the file: the unread part of the window moves to its
    // front (the lines before it are done with) and more follows. False at
    // the end of the file or on a fault, which *error_ then says.
    bool Refill() {
        constexpr size_t kPiece = 1 << 20;
        const size_t unread = pos_ < text_.size() ? text_.size() - pos_ : 0;
        window_.erase(0, window_.size() - unread);
        pos_ = 0;
        const size_t had = window_.size();
        window_.resize(had + kPiece);
        ssize_t n;
        do {
            n = read(fd_, window_.data() + had, kPiece);
        } while (n < 0 && errno == EINTR);
        window_.resize(had + static_cast<size_t>(n > 0 ? n : 0));
        text_ = window_;
        if (n < 0) readFault_ = std::string("cannot read the file: ") + std::strerror(errno);
        if (n <= 0) fd_ = -1;
        return n > 0;
    }
    bool Fail(const std::string& message) {
        error_->line = lineNumber_ == 0 ? 1 : lineNumber_;
        error_->message = readFault_.empty() ? message : readFault_;
        return false;
    }

    // A name as it is kept: the file's bytes, or in version 5 text its
    // characters in code page 1252 (false when they have no byte there).
    bool Name(std::string_view text, std::string* name) {
        if (!unicode_) {
            name->assign(text);
            return true;
        }
        return Utf8To1252(text, name);
    }

    bool ParseSection(std::string_view s, Key* root, Key** current, LeftOut* leftOut) {
        // A key's values usually stand in one section: what the vector
        // reserved beyond them would be most of a large registry's memory.
        if (*current) (*current)->values.shrink_to_fit();
        *current = nullptr;
        *leftOut = LeftOut::kNothing;
        if (s.back() != ']') return Fail("a [key] line must end with ']'");
        std::string_view path = s.substr(1, s.size() - 2);
        const bool deletion = !path.empty() && path.front() == '-';
        if (deletion) {
            if (mode_ != Mode::kChanges)
                return Fail("key deletions ([-...]) have no place in the machine's registry");
            path.remove_prefix(1);
        }
        std::string_view rootName = path.substr(0, path.find('\\'));
        if (!NamesEqual(rootName, kRootName)) {
            if (mode_ != Mode::kExport)
                return Fail("only HKEY_LOCAL_MACHINE keys are kept, not \"" + Shorten(path) + "\"");
            ++counts_->otherRootKeys;
            *leftOut = LeftOut::kOtherRoot;
            return true;
        }
        path.remove_prefix(rootName.size());

        // The names first, so that a fault leaves the tree as it was.
        std::vector<std::string>& names = names_;
        size_t depth = 0;
        bool inCodePage = true;
        while (!path.empty()) {
            path.remove_prefix(1);  // the '\'
            size_t end = path.find('\\');
            std::string_view text = path.substr(0, end);
            path.remove_prefix(end == std::string_view::npos ? path.size() : end);
            if (text.empty()) return Fail("empty key name in the path");
            if (depth == names.size()) names.emplace_back();
            if (!Name(text, &names[depth])) inCodePage = false;
            if (names[depth].size() > kMaxKeyNameLength)
                return Fail("key name longer than 255 characters");
            if (++depth > kMaxDepth) return Fail("key path deeper than 512 levels");
        }
        if (!inCodePage) {
            ++counts_->keysNotInCodePage;
            *leftOut = LeftOut::kNotInCodePage;
            return true;
        }

        Key* key = root;
        if (deletion) {
            if (depth == 0) return Fail("HKEY_LOCAL_MACHINE itself cannot be deleted");
            for (size_t i = 0; key && i + 1 < depth; ++i) key = FindSubkey(key, names[i]);
            if (key) RemoveSubkey(key, names[depth - 1]);
            *leftOut = LeftOut::kDeletedKey;
            return true;
        }
        for (size_t i = 0; i < depth; ++i) key = AddSubkey(key, names[i]);
        *current = key;
        return true;
    }

    // A "quoted" string with \\ and \" escapes at the start of s; the rest
    // after the closing quote goes to *rest.
    bool ParseQuoted(std::string_view s, std::string* out, std::string_view* rest) {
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

    bool ParseValue(std::string_view s, Key* key, LeftOut leftOut) {
        std::string nameText;
        std::string_view rest;
        if (s.front() == '@') {
            rest = s.substr(1);
        } else if (!ParseQuoted(s, &nameText, &rest)) {
            return false;
        }
        if (nameText.size() > kMaxValueNameLength)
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
            RemoveValue(key, nameText);
            return true;
        } else {
            return Fail("unknown value data \"" + Shorten(rest) + "\"");
        }

        std::string name;
        if (!Name(nameText, &name)) inCodePage = false;
        if (leftOut == LeftOut::kOtherRoot) {
            ++counts_->otherRootValues;
        } else if (leftOut == LeftOut::kNotInCodePage || !inCodePage) {
            ++counts_->valuesNotInCodePage;
        } else if (mode_ == Mode::kExport && data.size() > kMaxValueSize) {
            ++counts_->valuesTooLarge;
        } else {
            SetValue(key, name, type, std::move(data));
        }
        return true;
    }

    // Comma-separated bytes; a line ending in '\' goes on on the next line.
    bool ParseHexBytes(std::string_view s, std::string* bytes) {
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

    std::string_view text_;  // the text, or the window of the file read so far
    int fd_ = -1;            // the file, until its end
    std::string window_;
    std::string readFault_;
    Mode mode_;
    ParseError* error_;
    bool unicode_ = false;
    ImportCounts* counts_ = nullptr;
    std::vector<std::string> names_;  // the names of the current [key] line
    std::string text_buffer_;         // reused for quoted and converted text
    size_t pos_ = 0;
    int lineNumber_ = 0;
};

void CountKept(const Key& key, ImportCounts* counts) {
    counts->values += key.values.size();
    counts->keys += key.subkeys.size();
    for (const Key& child : key.subkeys) CountKept(child, counts);
}

}  // namespace

bool Parse(std::string_view text, Key* root, ParseError* error) {
    *root = Key();
    Parser parser(text, Mode::kMachine, error);
    return parser.Run(root);
}

bool ParseFile(int fd, Key* root, ParseError* error) {
    *root = Key();
    Parser parser(std::string_view(), Mode::kMachine, error);
    parser.ReadFrom(fd);
    return parser.Run(root);
}

bool ApplyChanges(std::string_view text, Key* root, ParseError* error, size_t from) {
    Parser parser(text, Mode::kChanges, error);
    return parser.Run(root, from);
}

bool ParseExport(std::string_view file, Key* root, ImportCounts* counts, ParseError* error) {
    *root = Key();
    *counts = ImportCounts();
    const bool unicode = file.size() >= 2 && static_cast<unsigned char>(file[0]) == 0xff &&
                         static_cast<unsigned char>(file[1]) == 0xfe;
    if (!unicode && TrimBlanks(file.substr(0, file.find_first_of("\r\n"))) == kVersion5Header) {
        error->line = 1;
        error->message = "a version 5.00 export must be UTF-16 with its byte order mark, as regedit writes it";
        return false;
    }
    std::string converted;
    if (unicode) {
        if (file.size() % 2 != 0) {
            error->line = 1;
            error->message = "a UTF-16 file of an odd number of bytes";
            return false;
        }
        converted = Utf16ToUtf8(file.substr(2));
        file = converted;
    }
    Parser parser(file, Mode::kExport, error);
    if (unicode)
        parser.ConvertFromUnicode(counts);
    else
        parser.CountLeftOut(counts);
    if (!parser.Run(root)) return false;
    CountKept(*root, counts);
    return true;
}

// ---------------------------------------------------------------- writing

namespace {

void AppendQuoted(std::string* out, std::string_view text) {
    out->push_back('"');
    for (char c : text) {
        if (c == '\\' || c == '"') out->push_back('\\');
        out->push_back(c);
    }
    out->push_back('"');
}

void AppendValueName(std::string* out, std::string_view name) {
    if (name.empty())
        out->push_back('@');
    else
        AppendQuoted(out, name);
    out->push_back('=');
}

void AppendValue(std::string* out, const Value& value) {
    size_t lineStart = out->size();
    AppendValueName(out, value.name);

    const std::string& d = value.data;
    if (value.type == REG_SZ && !d.empty() && d.back() == '\0' &&
        IsPrintable(std::string_view(d).substr(0, d.size() - 1))) {
        AppendQuoted(out, std::string_view(d).substr(0, d.size() - 1));
    } else if (value.type == REG_DWORD && d.size() == 4) {
        DWORD n = 0;
        for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(d[i]);
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(n));
        *out += text;
    } else {
        char prefix[24];
        if (value.type == REG_BINARY)
            std::snprintf(prefix, sizeof prefix, "hex:");
        else
            std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
        *out += prefix;
        static const char kDigits[] = "0123456789abcdef";
        for (size_t i = 0; i < d.size(); ++i) {
            unsigned char b = static_cast<unsigned char>(d[i]);
            out->push_back(kDigits[b >> 4]);
            out->push_back(kDigits[b & 15]);
            if (i + 1 == d.size()) break;
            out->push_back(',');
            if (out->size() - lineStart >= kWrapColumn) {
                *out += "\\";
                *out += kNewline;
                lineStart = out->size();
                *out += "  ";
            }
        }
    }
    *out += kNewline;
}

bool NameLess(const Key* a, const Key* b) {
    return std::lexicographical_compare(
        a->name.begin(), a->name.end(), b->name.begin(), b->name.end(), [](char x, char y) {
            return static_cast<unsigned char>(UpperAscii(x)) < static_cast<unsigned char>(UpperAscii(y));
        });
}

void AppendKey(std::string* out, const Key& key, std::string* path, bool isRoot) {
    if (!isRoot || !key.values.empty()) {
        *out += '[';
        *out += *path;
        *out += ']';
        *out += kNewline;
        for (const Value& value : key.values) AppendValue(out, value);
        *out += kNewline;
    }
    std::vector<const Key*> children;
    children.reserve(key.subkeys.size());
    for (const Key& child : key.subkeys) children.push_back(&child);
    std::sort(children.begin(), children.end(), NameLess);
    for (const Key* child : children) {
        size_t length = path->size();
        *path += '\\';
        *path += child->name;
        AppendKey(out, *child, path, false);
        path->resize(length);
    }
}

std::string SectionLine(const char* prefix, const std::vector<std::string>& path) {
    std::string line = prefix;
    line += kRootName;
    for (const std::string& name : path) {
        line += '\\';
        line += name;
    }
    line += ']';
    line += kNewline;
    return line;
}

}  // namespace

std::string Write(const Key& root) {
    std::string out = kHeader;
    out += kNewline;
    out += kNewline;
    std::string path = kRootName;
    AppendKey(&out, root, &path, true);
    return out;
}

std::string KeyLine(const std::vector<std::string>& path) { return SectionLine("[", path); }

std::string DeletedKeyLine(const std::vector<std::string>& path) { return SectionLine("[-", path); }

std::string ValueLine(const Value& value) {
    std::string line;
    AppendValue(&line, value);
    return line;
}

std::string DeletedValueLine(std::string_view name) {
    std::string line;
    AppendValueName(&line, name);
    line += '-';
    line += kNewline;
    return line;
}

}  // namespace standin::regedit4
