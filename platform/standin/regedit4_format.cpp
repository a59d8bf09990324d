#include "regedit4_format.h"
#include "regedit4_parser.h"
#include "ascii.h"

#include <algorithm>
#include <cstdio>

namespace standin::regedit4 {

using registry::Key;
using registry::Value;

namespace {

constexpr size_t kWrapColumn = 76;


// UTF-16 text of printable characters, every surrogate one of a pair.
bool IsPrintableUtf16(std::string_view bytes) {
    if (!IsWellFormedUtf16(bytes)) return false;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const unsigned unit = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (unit < 0x20 || unit == 0x7f) return false;
    }
    return true;
}

}  // namespace

bool IsWritableName(std::string_view name) {
    return name.find_first_of("\r\n") == std::string_view::npos;
}

bool IsUsableName(std::string_view name) {
    return IsWritableName(name) && name.find('\0') == std::string_view::npos;
}

// ---------------------------------------------------------------- reading

namespace {

bool RunParser(Parser* parser, Key* root, size_t from, UINT earlierCodePage, FileFormat* format) {
    parser->SetCodePage(earlierCodePage);
    const bool read = parser->Run(root, from);
    if (format) *format = parser->ReadUnicode() ? FileFormat::kCurrent : FileFormat::kEarlier;
    return read;
}

}  // namespace

bool Parse(std::string_view text, Key* root, ParseError* error, UINT earlierCodePage, FileFormat* format) {
    *root = Key();
    Parser parser(text, Mode::kMachine, error);
    return RunParser(&parser, root, 0, earlierCodePage, format);
}

bool ParseFile(int fd, Key* root, ParseError* error, journal::ContentHash* hash, UINT earlierCodePage,
               FileFormat* format) {
    *root = Key();
    Parser parser(std::string_view(), Mode::kMachine, error);
    parser.ReadFrom(fd);
    parser.HashInto(hash);
    return RunParser(&parser, root, 0, earlierCodePage, format);
}

bool ApplyChanges(std::string_view text, Key* root, ParseError* error, size_t from, UINT earlierCodePage,
                  FileFormat* format) {
    Parser parser(text, Mode::kChanges, error);
    return RunParser(&parser, root, from, earlierCodePage, format);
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

void AppendValue(std::string* out, const Value& value, const TextForm& form, bool textAllowed = true) {
    size_t lineStart = out->size();
    AppendValueName(out, value.name);

    const std::string& d = value.data;
    if (textAllowed && WrittenAsText(value)) {
        AppendQuoted(out, Utf16ToUtf8(std::string_view(d).substr(0, d.size() - 2)));
    } else if (DWORD n = 0; registry::DwordOf(value, &n)) {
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
        const std::string ansi = form.ansi && IsStringType(value.type) ? Utf16ToAnsi(form.codePage, d) : "";
        const std::string& bytes = form.ansi && IsStringType(value.type) ? ansi : d;
        for (size_t i = 0; i < bytes.size(); ++i) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            out->push_back(kDigits[b >> 4]);
            out->push_back(kDigits[b & 15]);
            if (i + 1 == bytes.size()) break;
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

bool NameLess(const Key* a, const Key* b) { return SortsBefore(a->name, b->name); }

void AppendKey(std::string* out, const Key& key, std::string* path, bool isRoot, size_t depth,
               std::vector<SectionPlace>* places) {
    registry::Read(key, registry::kUnreadValues);
    if (!isRoot || !key.values.empty()) {
        if (places) places->push_back(SectionPlace{out->size(), depth, key.name, key.link && !isRoot});
        *out += '[';
        *out += *path;
        *out += ']';
        *out += kNewline;
        if (key.link && !isRoot) {
            *out += kLinkMarker;
            *out += kNewline;
        }
        for (const Value& value : key.values) AppendValue(out, value, TextForm());
        *out += kNewline;
    }
    for (const Key* child : SortedSubkeys(key)) {
        size_t length = path->size();
        *path += '\\';
        *path += child->name;
        AppendKey(out, *child, path, false, depth + 1, places);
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

bool SortsBefore(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(UpperAscii(x)) < static_cast<unsigned char>(UpperAscii(y));
    });
}

std::vector<const Key*> SortedSubkeys(const Key& key) {
    registry::Read(key, registry::kUnreadSubkeys);
    std::vector<const Key*> children;
    children.reserve(key.subkeys.size());
    for (const Key& child : key.subkeys) children.push_back(&child);
    std::sort(children.begin(), children.end(), NameLess);
    return children;
}

std::string Write(const Key& root, std::vector<SectionPlace>* places) {
    std::string out(kUtf8Mark);
    out += kVersion5Header;
    out += kNewline;
    out += kNewline;
    std::string path = kRootName;
    if (places) places->clear();
    AppendKey(&out, root, &path, true, 0, places);
    return out;
}

std::string KeyLine(const std::vector<std::string>& path) { return SectionLine("[", path); }

std::string LinkKeyLines(const std::vector<std::string>& path) {
    return SectionLine("[", path) + kLinkMarker + std::string(kNewline);
}

std::string DeletedKeyLine(const std::vector<std::string>& path) { return SectionLine("[-", path); }

std::string ValueLine(const Value& value, const TextForm& form) {
    std::string line;
    AppendValue(&line, value, form);
    return line;
}

std::string HexValueLine(const Value& value) {
    std::string line;
    AppendValue(&line, value, TextForm(), false);
    return line;
}

bool WrittenAsText(const Value& value) {
    const std::string_view d = value.data;
    if (value.type != REG_SZ) return false;
    return d.size() >= 2 && d.size() % 2 == 0 && d[d.size() - 1] == '\0' && d[d.size() - 2] == '\0' &&
           IsPrintableUtf16(d.substr(0, d.size() - 2));
}

std::string DeletedValueLine(std::string_view name) {
    std::string line;
    AppendValueName(&line, name);
    line += '-';
    line += kNewline;
    return line;
}

}  // namespace standin::regedit4
