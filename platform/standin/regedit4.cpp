#include "regedit4.h"
#include "ascii.h"

#include <algorithm>
#include <cstdio>

namespace standin::regedit4 {
namespace {

constexpr const char* kHeader = "REGEDIT4";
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

class Parser {
public:
    Parser(std::string_view text, ParseError* error) : text_(text), error_(error) {}

    bool Run(Key* root) {
        *root = Key();
        std::string_view line;
        if (!NextLine(&line) || TrimBlanks(line) != kHeader)
            return Fail(std::string("the first line must be \"") + kHeader + "\"");
        Key* current = nullptr;
        while (NextLine(&line)) {
            std::string_view s = TrimBlanks(line);
            if (s.empty() || s.front() == ';') continue;
            if (s.front() == '[') {
                if (!ParseSection(s, root, &current)) return false;
            } else if (s.front() == '"' || s.front() == '@') {
                if (!current) return Fail("a value stands before the first [key] line");
                if (!ParseValue(s, current)) return false;
            } else {
                return Fail("unexpected text \"" + Shorten(s) + "\"");
            }
        }
        return true;
    }

private:
    bool NextLine(std::string_view* line) {
        if (pos_ >= text_.size()) return false;
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        std::string_view l = text_.substr(pos_, end - pos_);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        pos_ = end + 1;
        ++lineNumber_;
        *line = l;
        return true;
    }

    bool Fail(const std::string& message) {
        error_->line = lineNumber_ == 0 ? 1 : lineNumber_;
        error_->message = message;
        return false;
    }

    bool ParseSection(std::string_view s, Key* root, Key** current) {
        if (s.back() != ']') return Fail("a [key] line must end with ']'");
        std::string_view path = s.substr(1, s.size() - 2);
        if (!path.empty() && path.front() == '-')
            return Fail("key deletions ([-...]) have no place in the machine's registry");
        std::string_view rootName = path.substr(0, path.find('\\'));
        if (!NamesEqual(rootName, kRootName))
            return Fail("only HKEY_LOCAL_MACHINE keys are kept, not \"" + Shorten(path) + "\"");
        path.remove_prefix(rootName.size());
        Key* key = root;
        size_t depth = 0;
        while (!path.empty()) {
            path.remove_prefix(1);  // the '\'
            size_t end = path.find('\\');
            std::string_view name = path.substr(0, end);
            path.remove_prefix(end == std::string_view::npos ? path.size() : end);
            if (name.empty()) return Fail("empty key name in the path");
            if (name.size() > kMaxKeyNameLength)
                return Fail("key name longer than 255 characters");
            if (++depth > kMaxDepth) return Fail("key path deeper than 512 levels");
            Key* child = FindSubkey(key, name);
            if (!child) {
                key->subkeys.push_back(Key{std::string(name), {}, {}});
                child = &key->subkeys.back();
            }
            key = child;
        }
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

    bool ParseValue(std::string_view s, Key* key) {
        Value value;
        std::string_view rest;
        if (s.front() == '@') {
            rest = s.substr(1);
        } else if (!ParseQuoted(s, &value.name, &rest)) {
            return false;
        }
        if (value.name.size() > kMaxValueNameLength)
            return Fail("value name longer than 16383 characters");
        rest = TrimBlanks(rest);
        if (rest.empty() || rest.front() != '=') return Fail("expected '=' after the value name");
        rest = TrimBlanks(rest.substr(1));

        if (!rest.empty() && rest.front() == '"') {
            std::string text;
            std::string_view after;
            if (!ParseQuoted(rest, &text, &after)) return false;
            if (!TrimBlanks(after).empty())
                return Fail("unexpected text after a quoted value: \"" + Shorten(after) + "\"");
            value.type = REG_SZ;
            value.data = text;
            value.data.push_back('\0');
        } else if (rest.substr(0, 6) == "dword:") {
            DWORD n = 0;
            if (!ParseHexNumber(TrimBlanks(rest.substr(6)), &n))
                return Fail("dword: needs 1 to 8 hex digits");
            value.type = REG_DWORD;
            for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
        } else if (rest.substr(0, 4) == "hex:") {
            value.type = REG_BINARY;
            if (!ParseHexBytes(rest.substr(4), &value.data)) return false;
        } else if (rest.substr(0, 4) == "hex(") {
            size_t close = rest.find("):");
            if (close == std::string_view::npos || !ParseHexNumber(rest.substr(4, close - 4), &value.type))
                return Fail("hex(N): needs a type of 1 to 8 hex digits");
            if (!ParseHexBytes(rest.substr(close + 2), &value.data)) return false;
        } else if (rest == "-") {
            return Fail("value deletions (=-) have no place in the machine's registry");
        } else {
            return Fail("unknown value data \"" + Shorten(rest) + "\"");
        }

        if (Value* existing = FindValue(key, value.name)) {
            existing->type = value.type;
            existing->data = std::move(value.data);
        } else {
            key->values.push_back(std::move(value));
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
                DWORD byte = 0;
                if (item.size() > 2 || !ParseHexNumber(item, &byte))
                    return Fail(item.empty() ? "missing hex byte between commas"
                                             : "bad hex byte \"" + Shorten(item) + "\"");
                bytes->push_back(static_cast<char>(byte));
                if (comma == std::string_view::npos) break;
                s.remove_prefix(comma + 1);
                if (s.empty() && !continued) return Fail("hex data ends with a ','");
            }
            if (!continued) return true;
            if (!NextLine(&s)) return Fail("the file ends inside continued hex data");
        }
    }

    std::string_view text_;
    ParseError* error_;
    size_t pos_ = 0;
    int lineNumber_ = 0;
};

void AppendQuoted(std::string* out, std::string_view text) {
    out->push_back('"');
    for (char c : text) {
        if (c == '\\' || c == '"') out->push_back('\\');
        out->push_back(c);
    }
    out->push_back('"');
}

void AppendValue(std::string* out, const Value& value) {
    size_t lineStart = out->size();
    if (value.name.empty())
        out->push_back('@');
    else
        AppendQuoted(out, value.name);
    out->push_back('=');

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
    for (const Key& child : key.subkeys) children.push_back(&child);
    std::sort(children.begin(), children.end(), [](const Key* a, const Key* b) {
        return std::lexicographical_compare(
            a->name.begin(), a->name.end(), b->name.begin(), b->name.end(),
            [](char x, char y) {
                return static_cast<unsigned char>(UpperAscii(x)) < static_cast<unsigned char>(UpperAscii(y));
            });
    });
    for (const Key* child : children) {
        size_t length = path->size();
        *path += '\\';
        *path += child->name;
        AppendKey(out, *child, path, false);
        path->resize(length);
    }
}

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) { return EqualsIgnoringCase(a, b); }

Key* FindSubkey(Key* key, std::string_view name) {
    for (Key& child : key->subkeys)
        if (NamesEqual(child.name, name)) return &child;
    return nullptr;
}

const Key* FindSubkey(const Key* key, std::string_view name) {
    return FindSubkey(const_cast<Key*>(key), name);
}

Value* FindValue(Key* key, std::string_view name) {
    for (Value& value : key->values)
        if (NamesEqual(value.name, name)) return &value;
    return nullptr;
}

const Value* FindValue(const Key* key, std::string_view name) {
    return FindValue(const_cast<Key*>(key), name);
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

bool IsWritableName(std::string_view name) {
    return name.find_first_of("\r\n") == std::string_view::npos;
}

bool Parse(std::string_view text, Key* root, ParseError* error) {
    Parser parser(text, error);
    return parser.Run(root);
}

std::string Write(const Key& root) {
    std::string out = kHeader;
    out += kNewline;
    out += kNewline;
    std::string path = kRootName;
    AppendKey(&out, root, &path, true);
    return out;
}

}  // namespace standin::regedit4
