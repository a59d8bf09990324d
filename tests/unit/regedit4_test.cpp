// The text form of the machine's registry: this version's (version 5 text
// in UTF-8) and an earlier version's (REGEDIT4, ANSI), read alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "colliding_names.h"
#include "regedit4_format.h"
#include "registry_import.h"

namespace {

using namespace std::string_literals;
using standin::regedit4::Parse;
using standin::regedit4::ParseError;
using standin::regedit4::Write;
using standin::registry::FindPath;
using standin::registry::FindValue;
using standin::registry::Key;
using standin::registry::Value;

std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// The UTF-16LE bytes of ASCII text.
std::string U16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
}

std::string ToCrlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

const Value* ValueAt(const Key& root, const std::vector<std::string>& path, const char* name) {
    const Key* key = FindPath(&root, path);
    return key ? FindValue(key, name) : nullptr;
}

// A file as a person or regedit would write it: comments, blank lines,
// upper-case hex, wrapped hex data, a key named twice in different case.
// It follows its header line.
const char kHandWritten[] =
    "\n"
    "; written by hand\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Tool]\n"
    "@=\"default\"\n"
    "\"Path\"=\"C:\\\\Tools\\\\\\\"x\\\"\"\n"
    "  \"Count\" = dword:0000002A\n"
    "\"Blob\"=hex:01,02,\\\n"
    "    03,\\\n"
    "  fF\n"
    "\"Env\"=hex(2):25,00,00,00\n"
    "\"Nothing\"=hex(0):\n"
    "\n"
    "[hkey_local_machine\\software\\VENDOR\\tool]\n"
    "\"count\"=dword:7\n"
    "[HKEY_LOCAL_MACHINE]\n"
    "\"AtRoot\"=hex:\n";

// This version's header, as registry.reg has it, and an earlier version's.
const char kCurrentHeader[] = "\xef\xbb\xbfWindows Registry Editor Version 5.00\n";
const char kEarlierHeader[] = "REGEDIT4\n";

TEST(Regedit4Read, AcceptsRegeditFilesWithLfOrCrlf) {
    for (const std::string header : {kCurrentHeader, kEarlierHeader})
    for (const std::string& text : {header + kHandWritten, ToCrlf(header + kHandWritten)}) {
        const bool earlier = header == kEarlierHeader;
        SCOPED_TRACE(std::string(earlier ? "REGEDIT4, " : "version 5, ") +
                     (text.find('\r') == std::string::npos ? "LF" : "CRLF"));
        Key root;
        ParseError error;
        standin::regedit4::FileFormat format = standin::regedit4::FileFormat::kCurrent;
        ASSERT_TRUE(Parse(text, &root, &error, 1252, &format)) << "line " << error.line << ": " << error.message;
        EXPECT_EQ(format, earlier ? standin::regedit4::FileFormat::kEarlier : standin::regedit4::FileFormat::kCurrent);

        // The intermediate keys exist; the first spelling of a name is kept.
        ASSERT_EQ(root.subkeys.size(), 1u);
        EXPECT_EQ(root.subkeys[0].name, "SOFTWARE");
        const Key* tool = FindPath(&root, {"software", "vendor", "TOOL"});
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(tool->name, "Tool");

        const std::vector<std::string> path = {"SOFTWARE", "Vendor", "Tool"};
        const Value* def = ValueAt(root, path, "");
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(def->data, U16(std::string("default", 8)));

        const Value* p = ValueAt(root, path, "path");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->name, "Path");
        EXPECT_EQ(p->data, U16(std::string("C:\\Tools\\\"x\"", 13)));

        // The later line for the same value wins, as when regedit imports.
        const Value* count = ValueAt(root, path, "Count");
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(count->type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(count->data, Bytes({7, 0, 0, 0}));
        EXPECT_EQ(tool->values.size(), 6u);

        const Value* blob = ValueAt(root, path, "Blob");
        ASSERT_NE(blob, nullptr);
        EXPECT_EQ(blob->type, static_cast<DWORD>(REG_BINARY));
        EXPECT_EQ(blob->data, Bytes({1, 2, 3, 0xff}));

        const Value* env = ValueAt(root, path, "Env");
        ASSERT_NE(env, nullptr);
        EXPECT_EQ(env->type, static_cast<DWORD>(REG_EXPAND_SZ));
        // The text of a string is UTF-16: an earlier version's ANSI bytes converted.
        EXPECT_EQ(env->data, earlier ? U16(std::string("%\0\0\0", 4)) : U16(std::string("%\0", 2)));

        const Value* nothing = ValueAt(root, path, "Nothing");
        ASSERT_NE(nothing, nullptr);
        EXPECT_EQ(nothing->type, static_cast<DWORD>(REG_NONE));
        EXPECT_TRUE(nothing->data.empty());

        const Value* atRoot = ValueAt(root, {}, "AtRoot");
        ASSERT_NE(atRoot, nullptr);
        EXPECT_EQ(atRoot->type, static_cast<DWORD>(REG_BINARY));
    }
}

TEST(Regedit4Write, WritesRegeditLayoutWithCrlf) {
    Key root;
    Key software{"SOFTWARE", {}, {}};
    Key vendor{"vendor", {}, {}};
    vendor.values.push_back(Value{"", REG_SZ, U16(std::string("x\\\"y", 5))});
    vendor.values.push_back(Value{"N", REG_DWORD, Bytes({0x2a, 0, 0, 0x80})});
    vendor.values.push_back(Value{"B", REG_BINARY, Bytes({0, 0xab})});
    vendor.values.push_back(Value{"S", REG_SZ, U16("no")});
    vendor.values.push_back(Value{"\u00e9t\u00e9 \u03a9", REG_SZ, "\xe9\0\xa9\x03\0\0"s});
    vendor.values.push_back(Value{"Odd", REG_SZ, "a\0\0"s});
    vendor.values.push_back(Value{"Lone", REG_SZ, "\0\xd8\0\0"s});
    software.subkeys.push_back(Key{"Zeta", {}, {}});  // an empty key keeps its section
    software.subkeys.push_back(vendor);
    root.subkeys.push_back(software);

    // Text in UTF-8 where a REG_SZ is printable text with its NUL; else its
    // UTF-16 bytes: no NUL, an odd number of bytes, a half of no pair.
    EXPECT_EQ(Write(root),
              "\xef\xbb\xbfWindows Registry Editor Version 5.00\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vendor]\r\n"
              "@=\"x\\\\\\\"y\"\r\n"
              "\"N\"=dword:8000002a\r\n"
              "\"B\"=hex:00,ab\r\n"
              "\"S\"=hex(1):6e,00,6f,00\r\n"
              "\"\u00e9t\u00e9 \u03a9\"=\"\u00e9\u03a9\"\r\n"
              "\"Odd\"=hex(1):61,00,00\r\n"
              "\"Lone\"=hex(1):00,d8,00,00\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zeta]\r\n"
              "\r\n");
    Key back;
    ParseError error;
    ASSERT_TRUE(Parse(Write(root), &back, &error)) << "line " << error.line << ": " << error.message;
    EXPECT_EQ(Write(back), Write(root));
}

TEST(Regedit4Write, WrapsLongHexLikeRegeditAndReadsItBack) {
    Key root;
    Key key{"Data", {}, {}};
    std::string blob;
    for (int i = 0; i < 300; ++i) blob.push_back(static_cast<char>(i * 7));
    key.values.push_back(Value{"A rather long value name", 0x1234, blob});
    root.subkeys.push_back(key);

    std::string text = Write(root);
    size_t continued = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        std::string line = text.substr(start, end - start);
        EXPECT_LE(line.size(), 80u) << line;
        if (!line.empty() && line.back() == '\\') {
            ++continued;
            EXPECT_EQ(line.substr(line.size() - 2), ",\\");
            EXPECT_EQ(text.substr(end + 2, 2), "  ");
        }
        start = end + 2;
    }
    EXPECT_GT(continued, 5u);

    Key back;
    ParseError error;
    ASSERT_TRUE(Parse(text, &back, &error)) << "line " << error.line << ": " << error.message;
    const Value* value = ValueAt(back, {"Data"}, "A rather long value name");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, 0x1234u);
    EXPECT_EQ(value->data, blob);
}

struct BadFile {
    const char* text;
    int line;
    const char* message;  // a part of the message
};

TEST(Regedit4Read, NamesTheLineAndTheFaultOfABadFile) {
    const std::string longName(256, 'k');
    const std::string longSection = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + longName + "]\n";
    const BadFile cases[] = {
        {"", 1, "the file is empty"},
        {"REGEDIT5\r\n\r\n", 1, "first line"},
        {"REGEDIT4\n\n\"a\"=\"b\"\n", 3, "before the first"},
        {"REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n", 3, "only HKEY_LOCAL_MACHINE"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a\n", 3, "end with ']'"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a\\\\b]\n", 3, "empty key name"},
        {"REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\a]\n", 3, "deletions"},
        {longSection.c_str(), 3, "longer than 255"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=\"open\n", 4, "not closed"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=\"C:\\dir\"\n", 4, "unknown escape"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=\"x\" y\n", 4, "after a quoted value"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a]\n\"v\" \"x\"\n", 4, "expected '='"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=dword:123456789\n", 4, "dword:"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=hex(x):00\n", 4, "hex(N):"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=hex:01,zz\n", 4, "bad hex byte \"zz\""},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=hex:100\n", 4, "bad hex byte"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=hex:01,,02\n", 4, "missing hex byte"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=hex:01,02,\n", 4, "ends with a ','"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=hex:01,\\\n  02,\\\n", 5, "ends inside"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=hex:01,\\\n  02,\\\n  0g\n", 6, "bad hex byte"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=-\n", 4, "deletions"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=qword:1\n", 4, "unknown value data"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a]\r\nv=1\r\n", 4, "unexpected text"},
        // The machine's own file keeps its strict form: none of what an
        // import reads beyond it (regedit_syntax_cases.txt) is read here.
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=hex:01,\\\n\n  02\n", 5, "a blank line where continued hex data"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=hex:01,02\\\n  03\n", 4, "no ',' before the '\\'"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=\"x\" ;comment\n", 4, "after a quoted value"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=hex:01;comment\n", 4, "bad hex byte \"01;comment\""},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a]\n#comment\n", 4, "unexpected text"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a\\]\n", 3, "empty key name"},
        {"REGEDIT4\r\r[HKEY_LOCAL_MACHINE\\a]\r", 1, "first line"},
        {"Windows Registry Editor Version 4.00\n\n[HKEY_LOCAL_MACHINE\\a]\n", 1, "first line"},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.text);
        Key root;
        ParseError error;
        EXPECT_FALSE(Parse(c.text, &root, &error));
        EXPECT_EQ(error.line, c.line);
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
    }
}

// ---------------------------------------------------------------- the index

TEST(Regedit4Index, FindsEveryNameOfALongListAcrossAppendsAndRemovals) {
    Key key;
    std::vector<std::string> present;
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "Name" + std::to_string(i);
        // Appended directly, as a parser does, and through the functions.
        if (i % 2)
            key.values.push_back(Value{name, REG_DWORD, "1234"});
        else
            standin::registry::SetValue(&key, name, REG_DWORD, "1234");
        standin::registry::AddSubkey(&key, name);
        present.push_back(name);
    }
    for (int i = 0; i < 3000; i += 3) {
        const std::string name = "NAME" + std::to_string(i);
        EXPECT_TRUE(standin::registry::RemoveValue(&key, name)) << name;
        EXPECT_TRUE(standin::registry::RemoveSubkey(&key, name)) << name;
        EXPECT_FALSE(standin::registry::RemoveValue(&key, name)) << name;
    }
    standin::registry::SetValue(&key, "name1", REG_SZ, "again");  // the spelling stays
    for (int i = 0; i < 3000; ++i) {
        const std::string lower = "name" + std::to_string(i);
        SCOPED_TRACE(lower);
        const Value* value = FindValue(&key, lower);
        const Key* subkey = standin::registry::FindSubkey(&key, lower);
        if (i % 3 == 0) {
            EXPECT_EQ(value, nullptr);
            EXPECT_EQ(subkey, nullptr);
            continue;
        }
        ASSERT_NE(value, nullptr);
        ASSERT_NE(subkey, nullptr);
        EXPECT_EQ(value->name, "Name" + std::to_string(i));
        EXPECT_EQ(subkey->name, "Name" + std::to_string(i));
    }
    EXPECT_EQ(FindValue(&key, "name1")->data, "again");
    EXPECT_EQ(key.values.size(), 2000u);
    EXPECT_EQ(FindValue(&key, "Name3000"), nullptr);
}

// Names chosen to fill one chain of the index as its hash was before it was
// keyed: the keyed hash spreads them like any others.
TEST(Regedit4Index, NamesMadeToCollideFallIntoNoLongRun) {
    const std::vector<std::string> names = colliding::Names(4096);
    for (const std::string& name : names)
        ASSERT_EQ(colliding::FormerHash(name) & colliding::kMask, colliding::FormerHash(names[0]) & colliding::kMask)
            << name << " is no crafted name";
    Key key;
    for (const std::string& name : names) key.values.push_back(Value{name, REG_DWORD, "1234"});
    for (const std::string& name : names) ASSERT_NE(FindValue(&key, name), nullptr) << name;
    // The former hash put all 4096 in one run; a keyed one leaves runs of a few.
    EXPECT_LT(key.valueIndex.LongestRun(), 64u);
}

// ---------------------------------------------------------------- links

// A link key with its target, as the stand-in's calls make one.
Key LinkTo(const std::string& name, const std::vector<std::string>& target) {
    Key link{name, {}, {}};
    link.link = true;
    link.values.push_back(Value{standin::registry::kLinkValueName, REG_LINK, standin::registry::LinkData(target)});
    return link;
}

TEST(Regedit4Links, TheFileKeepsALinkAsALinkAndAnExportHasNone) {
    Key root;
    Key system{"SYSTEM", {}, {}};
    system.subkeys.push_back(Key{"ControlSet001", {}, {}});
    system.subkeys.push_back(LinkTo("CurrentControlSet", {"SYSTEM", "ControlSet001"}));
    root.subkeys.push_back(system);
    const std::string text = Write(root);
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet]\r\n; link\r\n\"SymbolicLinkValue\"=hex(6):5c,00,"),
              std::string::npos)
        << text;

    Key back;
    ParseError error;
    ASSERT_TRUE(Parse(text, &back, &error)) << error.line << ": " << error.message;
    const Key* link = FindPath(&back, {"SYSTEM", "CurrentControlSet"});
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->link);
    EXPECT_FALSE(FindPath(&back, {"SYSTEM", "ControlSet001"})->link);
    EXPECT_EQ(Write(back), text);

    // In a regedit export the line is a comment like any other.
    standin::regedit4::ImportCounts counts;
    ASSERT_TRUE(standin::regedit4::ParseExport("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Plain]\r\n; link\r\n",
                                               &back, &counts, &error))
        << error.message;
    EXPECT_FALSE(FindPath(&back, {"SOFTWARE", "Plain"})->link);
}

TEST(Regedit4Links, ALinkNamesAKeyOfHkeyLocalMachineByItsAbsolutePath) {
    struct Case {
        std::string target;  // as UTF-8 text, or raw bytes when type is not REG_LINK
        DWORD type;
        bool named;
        std::vector<std::string> path;
    };
    auto utf16 = [](const std::string& text) {
        std::string bytes;
        for (char c : text) bytes += std::string{c, '\0'};
        return bytes;
    };
    const Case cases[] = {
        {"\\Registry\\Machine\\SYSTEM\\ControlSet002", REG_LINK, true, {"SYSTEM", "ControlSet002"}},
        {"\\REGISTRY\\machine\\a b", REG_LINK, true, {"a b"}},
        {"\\Registry\\Machine", REG_LINK, true, {}},
        {"\\Registry\\User\\S-1-5-18", REG_LINK, false, {}},
        {"SYSTEM\\ControlSet001", REG_LINK, false, {}},
        {"\\Registry\\MachineX\\A", REG_LINK, false, {}},
        {"\\Registry\\Mechine\\A", REG_LINK, false, {}},
        {"\\Registry\\Machine\\A\\\\B", REG_LINK, false, {}},
        {"\\Registry\\Machine\\A\\", REG_LINK, false, {}},
        {std::string("\\Registry\\Machine\\A\0", 21), REG_LINK, false, {}},
        {"\\Registry\\Machine\\A", REG_SZ, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        Key link{"L", {}, {}};
        link.link = true;
        link.values.push_back(Value{"symboliclinkvalue", c.type, utf16(c.target)});
        std::vector<std::string> path = {"left", "over"};
        EXPECT_EQ(standin::registry::LinkTarget(link, &path), c.named);
        if (c.named) {
            EXPECT_EQ(path, c.path);
        }
    }
    Key odd{"L", {}, {}};
    odd.values.push_back(Value{"SymbolicLinkValue", REG_LINK, "\\\0R"});  // an odd number of bytes
    std::vector<std::string> path;
    EXPECT_FALSE(standin::registry::LinkTarget(odd, &path));
}

TEST(Regedit4Links, AWalkFollowsEveryLinkButALastOneOpenedAsItselfAndMakesOnlyAtItsEnd) {
    using standin::registry::Walk;
    using standin::registry::WalkResult;
    Key root;
    Key a{"A", {}, {}};
    a.subkeys.push_back(Key{"X", {}, {}});
    root.subkeys.push_back(a);
    root.subkeys.push_back(LinkTo("L", {"A"}));
    root.subkeys.push_back(LinkTo("Chain", {"L"}));
    root.subkeys.push_back(LinkTo("Loop", {"Loop"}));
    root.subkeys.push_back(LinkTo("Dangling", {"Made", "Here"}));
    root.subkeys.push_back(LinkTo("Deep", {"Made", "Deeper"}));

    struct Case {
        std::vector<std::string> names;
        bool openLink;
        WalkResult result;
        std::vector<std::string> reached;
    };
    const Case cases[] = {
        {{"l", "x"}, false, WalkResult::kFound, {"A", "X"}},
        {{"Chain", "X"}, false, WalkResult::kFound, {"A", "X"}},
        {{"Chain"}, true, WalkResult::kFound, {"Chain"}},
        {{"L", "X"}, true, WalkResult::kFound, {"A", "X"}},
        {{"Loop"}, false, WalkResult::kTooManyLinks, {}},
        {{"Loop"}, true, WalkResult::kFound, {"Loop"}},
        {{"Dangling"}, false, WalkResult::kMissing, {}},
        {{"L", "Y"}, false, WalkResult::kMissing, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> path;
        EXPECT_EQ(Walk(static_cast<const Key*>(&root), &path, c.names, c.openLink), c.result) << c.names.back();
        if (c.result == WalkResult::kFound) {
            EXPECT_EQ(path, c.reached) << c.names.back();
        }
    }
    // Below a link opened as itself, names are its target's.
    std::vector<std::string> path = {"L"};
    EXPECT_EQ(Walk(&root, &path, {"X"}), WalkResult::kFound);
    EXPECT_EQ(path, (std::vector<std::string>{"A", "X"}));

    // Making a path through a link to nothing makes the target.
    const std::string before = Write(root);
    path.clear();
    bool created = false;
    ASSERT_EQ(Walk(&root, &path, {"Dangling", "Below"}, false, true, &created), WalkResult::kFound);
    EXPECT_TRUE(created);
    EXPECT_EQ(path, (std::vector<std::string>{"Made", "Here", "Below"}));
    EXPECT_NE(FindPath(&root, {"Made", "Here", "Below"}), nullptr);
    // A path too deep to make fails having made nothing.
    const std::string made = Write(root);
    std::vector<std::string> deep(standin::registry::kMaxDepth - 1, "d");
    path.clear();
    EXPECT_EQ(Walk(&root, &path, [&] { auto names = deep; names.insert(names.begin(), "Deep"); return names; }(), false,
                   true, &created),
              WalkResult::kTooDeep);
    EXPECT_EQ(Write(root), made);
    EXPECT_NE(made, before);
}

// ---------------------------------------------------------------- changes

TEST(Regedit4Changes, AppliesCreationsValuesAndDeletionsInOrder) {
    Key root;
    ParseError error;
    ASSERT_TRUE(Parse("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A\\B]\r\n\"Old\"=dword:1\r\n\"Keep\"=\"k\"\r\n"
                      "[HKEY_LOCAL_MACHINE\\Gone\\Deep]\r\n",
                      &root, &error));
    const std::string changes = "Windows Registry Editor Version 5.00\r\n"
                                "; made by a test\r\n"
                                "[HKEY_LOCAL_MACHINE\\a\\b]\r\n"
                                "\"old\"=-\r\n"
                                "\"New\"=hex(7):61,00,00\r\n"
                                "@=-\r\n"  // an absent value: nothing to do
                                "[-HKEY_LOCAL_MACHINE\\GONE]\r\n"
                                "[-HKEY_LOCAL_MACHINE\\Never\\There]\r\n"
                                "[HKEY_LOCAL_MACHINE\\C\\D]\r\n";
    ASSERT_TRUE(standin::regedit4::ApplyChanges(changes, &root, &error)) << error.line << ": " << error.message;
    EXPECT_EQ(ValueAt(root, {"A", "B"}, "Old"), nullptr);
    ASSERT_NE(ValueAt(root, {"A", "B"}, "Keep"), nullptr);
    ASSERT_NE(ValueAt(root, {"A", "B"}, "New"), nullptr);
    EXPECT_EQ(ValueAt(root, {"A", "B"}, "New")->type, static_cast<DWORD>(REG_MULTI_SZ));
    EXPECT_EQ(FindPath(&root, {"Gone"}), nullptr);
    EXPECT_NE(FindPath(&root, {"C", "D"}), nullptr);

    // The lines the stand-in writes read back as the same changes.
    Key other;
    const std::string written = "Windows Registry Editor Version 5.00\r\n" + standin::regedit4::KeyLine({"X", "Y z"}) +
                                standin::regedit4::ValueLine(Value{"q\"uote", REG_BINARY, Bytes({1, 2})}) +
                                standin::regedit4::DeletedValueLine("q\"uote") +
                                standin::regedit4::ValueLine(Value{"", REG_SZ, U16(std::string("d\0", 2))}) +
                                standin::regedit4::DeletedKeyLine({"X", "Y z", "W"});
    EXPECT_EQ(written, "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\X\\Y z]\r\n"
                       "\"q\\\"uote\"=hex:01,02\r\n\"q\\\"uote\"=-\r\n"
                       "@=\"d\"\r\n[-HKEY_LOCAL_MACHINE\\X\\Y z\\W]\r\n");
    ASSERT_TRUE(standin::regedit4::ApplyChanges(written, &other, &error)) << error.line << ": " << error.message;
    EXPECT_EQ(ValueAt(other, {"X", "Y z"}, "q\"uote"), nullptr);
    ASSERT_NE(ValueAt(other, {"X", "Y z"}, ""), nullptr);
}

TEST(Regedit4Changes, NamesTheLineOfAFaultAlsoWhenAppliedFromTheMiddle) {
    const std::string text = "REGEDIT4\r\n"
                             "[HKEY_LOCAL_MACHINE\\A]\r\n"
                             "\"v\"=dword:1\r\n"
                             "[-HKEY_LOCAL_MACHINE\\A]\r\n"
                             "\"w\"=dword:2\r\n";
    Key root;
    ParseError error;
    EXPECT_FALSE(standin::regedit4::ApplyChanges(text, &root, &error));
    EXPECT_EQ(error.line, 5);
    EXPECT_NE(error.message.find("deleted key"), std::string::npos) << error.message;

    const size_t fourth = text.find("[-");
    root = Key();
    EXPECT_FALSE(standin::regedit4::ApplyChanges(text, &root, &error, fourth));
    EXPECT_EQ(error.line, 5);
    EXPECT_NE(error.message.find("deleted key"), std::string::npos) << error.message;

    EXPECT_FALSE(standin::regedit4::ApplyChanges("REGEDIT4\r\n[-HKEY_LOCAL_MACHINE]\r\n", &root, &error));
    EXPECT_EQ(error.line, 2);
}

}  // namespace
