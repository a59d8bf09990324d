// The table of the regedit syntax an import reads (regedit_syntax_cases.txt):
// each case's file imported, and what regedit stores found in the machine,
// or the file refused with the message the table gives.
#include "code_page.h"
#include "registry_import.h"
#include "unit/test_files.h"
#include "runner/utf16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using standin::registry::Key;
using standin::registry::Value;

struct ExpectedKey {
    std::vector<std::string> path;  // below HKEY_LOCAL_MACHINE
    bool present = true;
    std::vector<Value> values;      // all the key holds, in any order
};

struct SyntaxCase {
    std::string name;
    int line = 0;  // of the table
    std::string encoding = "ansi";
    std::string ends = "\r\n";
    std::vector<std::string> lines;  // UTF-8, placeholders left in
    std::vector<ExpectedKey> keys;   // what regedit stores
    std::string refused;             // a part of the import's message, or ""
};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Text with {tab}, {sp} and {xNN} as the characters and bytes they stand
// for: `text` gets UTF-8, `bytes` the bytes of {xNN} in its place (code page
// 1252 text otherwise), as one list of pieces. Any other brace is itself.
struct Piece {
    bool raw;
    std::string text;
};
std::vector<Piece> Expand(const std::string& line) {
    std::vector<Piece> pieces;
    auto text = [&pieces](const std::string& t, bool raw) {
        if (pieces.empty() || pieces.back().raw != raw) pieces.push_back({raw, ""});
        pieces.back().text += t;
    };
    for (size_t i = 0; i < line.size();) {
        if (line.compare(i, 5, "{tab}") == 0) {
            text("\t", false);
            i += 5;
        } else if (line.compare(i, 4, "{sp}") == 0) {
            text(" ", false);
            i += 4;
        } else if (line.compare(i, 2, "{x") == 0 && i + 5 <= line.size() && line[i + 4] == '}' &&
                   HexValue(line[i + 2]) >= 0 && HexValue(line[i + 3]) >= 0) {
            text(std::string(1, static_cast<char>(HexValue(line[i + 2]) << 4 | HexValue(line[i + 3]))), true);
            i += 5;
        } else {
            text(line.substr(i, 1), false);
            ++i;
        }
    }
    return pieces;
}

// A key's path, {xNN} as the code page 1252 byte.
bool ReadPath(const std::string& text, std::vector<std::string>* path) {
    std::string bytes;
    for (const Piece& piece : Expand(text)) {
        std::string converted = piece.text;
        if (!piece.raw && !standin::Utf8ToAnsi(standin::kWesternCodePage, piece.text, &converted)) return false;
        bytes += converted;
    }
    path->clear();
    size_t start = 0;
    for (size_t end; (end = bytes.find('\\', start)) != std::string::npos; start = end + 1)
        path->push_back(bytes.substr(start, end - start));
    path->push_back(bytes.substr(start));
    return true;
}

// A quoted text with \0 \\ \" \t \r \n \xNN at the start of s; the rest to *rest.
bool ReadQuoted(const std::string& s, std::string* out, std::string* rest) {
    if (s.empty() || s[0] != '"') return false;
    out->clear();
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '"') {
            *rest = s.substr(i + 1);
            return true;
        }
        if (s[i] != '\\') {
            out->push_back(s[i]);
            continue;
        }
        if (++i == s.size()) return false;
        switch (s[i]) {
        case '0': out->push_back('\0'); break;
        case 't': out->push_back('\t'); break;
        case 'r': out->push_back('\r'); break;
        case 'n': out->push_back('\n'); break;
        case '\\': case '"': out->push_back(s[i]); break;
        case 'x':
            if (i + 2 >= s.size() || HexValue(s[i + 1]) < 0 || HexValue(s[i + 2]) < 0) return false;
            out->push_back(static_cast<char>(HexValue(s[i + 1]) << 4 | HexValue(s[i + 2])));
            i += 2;
            break;
        default: return false;
        }
    }
    return false;
}

bool ReadType(const std::string& word, DWORD* type) {
    const std::pair<const char*, DWORD> kNames[] = {
        {"none", REG_NONE}, {"sz", REG_SZ}, {"expand_sz", REG_EXPAND_SZ}, {"binary", REG_BINARY},
        {"dword", REG_DWORD}, {"multi_sz", REG_MULTI_SZ},
    };
    for (const auto& [name, value] : kNames)
        if (word == name) {
            *type = value;
            return true;
        }
    char* end = nullptr;
    const unsigned long number = std::strtoul(word.c_str(), &end, 0);
    *type = static_cast<DWORD>(number);
    return !word.empty() && *end == '\0';
}

std::string After(const std::string& line, const std::string& word) {
    size_t start = word.size();
    while (start < line.size() && line[start] == ' ') ++start;
    return line.substr(start);
}

// Reads the table; false with *error naming the line of a fault.
bool ReadCases(const std::string& file, std::vector<SyntaxCase>* cases, std::string* error) {
    std::ifstream in(file);
    if (!in) {
        *error = "cannot read " + file;
        return false;
    }
    std::string line;
    int number = 0;
    bool stores = false;
    auto fault = [&](const std::string& why) {
        *error = file + ":" + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        std::string trimmed = line.substr(std::min(line.find_first_not_of(' '), line.size()));
        if (trimmed.empty() || trimmed[0] == '#') continue;
        if (trimmed.compare(0, 5, "case ") == 0) {
            cases->push_back(SyntaxCase());
            cases->back().name = After(trimmed, "case");
            cases->back().line = number;
            stores = false;
            continue;
        }
        if (cases->empty()) return fault("a line before the first case");
        SyntaxCase& c = cases->back();
        if (line.compare(0, 1, "|") == 0) {
            if (stores || !c.keys.empty()) return fault("a line of the file after what regedit stores");
            c.lines.push_back(line.size() > 2 ? line.substr(2) : "");
        } else if (trimmed.compare(0, 5, "file ") == 0) {
            const std::string rest = After(trimmed, "file");
            const size_t blank = rest.find(' ');
            c.encoding = rest.substr(0, blank);
            const std::string ends = blank == std::string::npos ? "crlf" : rest.substr(blank + 1);
            c.ends = ends == "crlf" ? "\r\n" : ends == "lf" ? "\n" : ends == "cr" ? "\r" : "";
            if (c.ends.empty()) return fault("unknown line ends \"" + ends + "\"");
            if (c.encoding != "ansi" && c.encoding != "utf16" && c.encoding != "utf8" && c.encoding != "utf8-mark")
                return fault("unknown encoding \"" + c.encoding + "\"");
        } else if (trimmed == "regedit stores") {
            stores = true;
        } else if (trimmed.compare(0, 4, "key ") == 0 || trimmed.compare(0, 7, "no-key ") == 0) {
            if (!stores) return fault("a key before \"regedit stores\"");
            ExpectedKey key;
            key.present = trimmed[0] == 'k';
            if (!ReadPath(After(trimmed, key.present ? "key" : "no-key"), &key.path)) return fault("a path that is no code page 1252");
            c.keys.push_back(key);
        } else if (trimmed.compare(0, 6, "value ") == 0) {
            if (c.keys.empty() || !c.keys.back().present) return fault("a value with no key before it");
            Value value;
            std::string rest, name, type;
            if (!ReadQuoted(After(trimmed, "value"), &value.name, &rest)) return fault("a value's name must be quoted");
            rest = After(rest, "");
            type = rest.substr(0, rest.find(' '));
            if (!ReadType(type, &value.type)) return fault("unknown type \"" + type + "\"");
            if (!ReadQuoted(After(rest, type), &value.data, &rest) || !rest.empty()) return fault("a value's data must be quoted");
            c.keys.back().values.push_back(value);
        } else if (trimmed.compare(0, 8, "refused ") == 0) {
            c.refused = After(trimmed, "refused");
        } else if (trimmed.compare(0, 13, "wine differs ") == 0) {
            // For tests/regedit-syntax-on-wine.
        } else {
            return fault("unknown line \"" + trimmed + "\"");
        }
    }
    for (const SyntaxCase& c : *cases)
        if (c.lines.empty() || c.keys.empty()) {
            number = c.line;
            return fault("case \"" + c.name + "\" needs its file and what regedit stores");
        }
    return true;
}

// The bytes of the case's file.
std::string FileOf(const SyntaxCase& c) {
    std::string file = c.encoding == "utf16" ? "\xff\xfe" : c.encoding == "utf8-mark" ? "\xef\xbb\xbf" : "";
    for (std::string line : c.lines) {
        const bool last = line.size() >= 5 && line.compare(line.size() - 5, 5, "{eof}") == 0;
        if (last) line.resize(line.size() - 5);
        std::string text;  // UTF-8, or code page 1252 for an ANSI file
        for (const Piece& piece : Expand(line)) {
            std::string converted = piece.text;
            if (!piece.raw && c.encoding == "ansi" && !standin::Utf8ToAnsi(standin::kWesternCodePage, piece.text, &converted))
                ADD_FAILURE() << "not code page 1252: " << piece.text;
            text += converted;
        }
        if (!last) text += c.ends;
        file += c.encoding == "utf16" ? Utf16Bytes(text) : text;
    }
    return file;
}

// The table gives a value's bytes as the ANSI calls read them: the tree
// keeps the text of a string type in UTF-16, which they read in code page 1252.
std::string AsAnsiCallsRead(const Value& value) {
    const bool text = value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ;
    return text && standin::IsWellFormedUtf16(value.data) ? standin::Utf16ToAnsi(standin::kWesternCodePage, value.data)
                                                          : value.data;
}

// A name of the tree (UTF-8) as the ANSI calls spell it.
std::string AnsiName(const std::string& name) {
    std::string ansi;
    return standin::Utf8ToAnsi(standin::kWesternCodePage, name, &ansi) ? ansi : name;
}

// A path of the table (code page 1252) as the tree spells it.
std::vector<std::string> TreePath(const std::vector<std::string>& path) {
    std::vector<std::string> names;
    for (const std::string& name : path) names.push_back(standin::AnsiToUtf8(standin::kWesternCodePage, name));
    return names;
}

std::vector<std::tuple<std::string, DWORD, std::string>> Sorted(const std::vector<Value>& values, bool stored) {
    std::vector<std::tuple<std::string, DWORD, std::string>> sorted;
    for (const Value& value : values)
        sorted.emplace_back(stored ? AnsiName(value.name) : value.name, value.type,
                            stored ? AsAnsiCallsRead(value) : value.data);
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

TEST(RegeditSyntax, EachCaseOfTheTableStoresWhatRegeditStoresOrIsRefusedSayingWhatRegeditWouldDo) {
    std::vector<SyntaxCase> cases;
    std::string error;
    ASSERT_TRUE(ReadCases(PROJECT_SOURCE_DIR "/tests/unit/regedit_syntax_cases.txt", &cases, &error)) << error;
    for (const SyntaxCase& c : cases) {
        SCOPED_TRACE("regedit_syntax_cases.txt:" + std::to_string(c.line) + ": " + c.name);
        Key root;
        standin::regedit4::ImportCounts counts;
        standin::regedit4::ParseError fault;
        const bool read = standin::regedit4::ParseExport(FileOf(c), &root, &counts, &fault);
        const std::string message = "line " + std::to_string(fault.line) + ": " + fault.message;
        if (!c.refused.empty()) {
            EXPECT_FALSE(read);
            EXPECT_NE(message.find(c.refused), std::string::npos) << message;
            continue;
        }
        if (!read) {
            ADD_FAILURE() << "refused: " << message;
            continue;
        }
        EXPECT_EQ(counts.unusableName.keys +
                      counts.unusableName.values + counts.otherRoot.keys + counts.otherRoot.values,
                  0u);
        for (const ExpectedKey& expected : c.keys) {
            const Key* key = standin::registry::FindPath(&root, TreePath(expected.path));
            if (!expected.present) {
                EXPECT_EQ(key, nullptr) << ::testing::PrintToString(expected.path);
                continue;
            }
            if (!key) {
                ADD_FAILURE() << "no key " << ::testing::PrintToString(expected.path);
                continue;
            }
            EXPECT_EQ(Sorted(key->values, true), Sorted(expected.values, false)) << ::testing::PrintToString(expected.path);
        }
    }
}

}  // namespace
