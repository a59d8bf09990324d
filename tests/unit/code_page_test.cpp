// The ANSI code pages of the simulated machines, UTF-16 and UTF-8, names
// without regard to case, and the file names of a machine of another code
// page.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "code_page.h"
#include "machine_code_page.h"
#include "name_case.h"
#include "registry_tree.h"
#include "standin.h"
#include "unit/fresh_machine.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

TEST(CodePage, AnsiTextConvertsAsWindowsConvertsItAndBack) {
    struct Case {
        const char* label;
        UINT codePage;
        std::string ansi;
        std::string utf16;
        bool exact;  // the UTF-16 converts back to these same bytes
    };
    const Case cases[] = {
        {"Western", 1252, "caf\xe9 \x80"s, "c\0a\0f\0\xe9\0 \0\xac\x20"s, true},
        // A byte the code page leaves undefined is the control character of its number.
        {"undefined in 1252", 1252, "\x81\x9d"s, "\x81\0\x9d\0"s, true},
        {"undefined in 1251", 1251, "\x98"s, "\x98\0"s, true},
        {"Cyrillic", 1251, "\xc6\xf3\xea"s, "\x16\x04\x43\x04\x3a\x04"s, true},
        {"Japanese, a '\\' second byte", 932, "\x83\x5c\\"s, "\xbd\x30\\\0"s, true},
        // A first byte without its second: the code page's default character.
        {"Japanese, cut short", 932, "a\x82"s, "a\0\xfb\x30"s, false},
        {"Japanese, no second byte", 932, "\x82 "s, "\xfb\x30 \0"s, false},
        {"Chinese, cut short", 936, "\x81"s, "?\0"s, false},
        // A code page iconv would compose, which Windows does not: 1252's.
        {"Hebrew read as 1252", 1255, "\xe0"s, "\xe0\0"s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(standin::AnsiToUtf16(c.codePage, c.ansi), c.utf16);
        bool exact = false;
        const std::string back = standin::Utf16ToAnsi(c.codePage, c.utf16, &exact);
        EXPECT_TRUE(exact);  // every character there has its bytes
        EXPECT_EQ(back == c.ansi, c.exact) << back;
    }
}

TEST(CodePage, WhatTheCodePageCannotHoldIsAQuestionMark) {
    struct Case {
        const char* label;
        std::string utf16;
        std::string ansi;
    };
    const Case cases[] = {
        {"a letter 1252 lacks", "\x16\x04z\0"s, "?z"},
        {"a character of two units", "\x3d\xd8\x00\xde"s, "?"},
        {"a half of no pair", "\x3d\xd8z\0"s, "?z"},
        {"a last odd byte", "a\0b"s, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        bool exact = true;
        EXPECT_EQ(standin::Utf16ToAnsi(1252, c.utf16, &exact), c.ansi);
        EXPECT_FALSE(exact);
    }
}

TEST(CodePage, Utf8HoldsEveryUtf16TextAndCountsItsUnits) {
    const std::string lone = "\x00\xd8z\0"s;  // U+D800, z
    EXPECT_EQ(standin::Utf16ToUtf8(lone), "\xed\xa0\x80z");
    EXPECT_EQ(standin::Utf8ToUtf16(standin::Utf16ToUtf8(lone)), lone);
    EXPECT_TRUE(standin::IsWellFormedUtf8("\xed\xa0\x80z"));
    EXPECT_FALSE(standin::IsWellFormedUtf8("\xed\xa0\x80z", true));
    // A pair written as two halves is no WTF-8: its one form is four bytes.
    EXPECT_FALSE(standin::IsWellFormedUtf8("\xed\xa0\xbd\xed\xb8\x80"));
    EXPECT_EQ(standin::WellFormedUtf8("a\xff"), "a\xef\xbf\xbd");
    EXPECT_EQ(standin::Utf16Units("\xf0\x9f\x98\x80" "a\xd0\x96"), 4u);
    EXPECT_FALSE(standin::IsWellFormedUtf16("\x00\xd8"s));
    EXPECT_TRUE(standin::IsWellFormedUtf16("\x3d\xd8\x00\xde"s));
}

TEST(NameCase, NamesMatchLetterByLetterWhateverTheirCase) {
    struct Case {
        const char* a;
        const char* b;
        bool match;
    };
    const Case cases[] = {
        {"Software", "SOFTWARE", true},
        {"\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u044b", "\u041f\u0420\u041e\u0413\u0420\u0410\u041c\u041c\u042b", true},
        {"\u03a9mega", "\u03c9MEGA", true},
        {"caf\u00e9", "CAF\u00c9", true},
        {"caf\u00e9", "cafe", false},
        {"\u0416", "\u0436\u0436", false},
        {"\U0001f600", "\U0001f600", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(standin::NamesMatch(c.a, c.b), c.match);
    }
    // The index finds such a name among many as a scan does.
    standin::registry::Key key;
    for (int i = 0; i < 100; ++i) standin::registry::SetValue(&key, "\u0417\u043d\u0430\u0447" + std::to_string(i), 4, "1234");
    const standin::registry::Value* found = standin::registry::FindValue(&key, "\u0437\u041d\u0410\u0427" "42");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "\u0417\u043d\u0430\u0447" "42");
}

// The file calls of a Japanese machine: a path in code page 932, whose
// character U+30BD has '\' for its second byte, names one folder.
class JapaneseMachineTest : public FreshMachineTest {
protected:
    void SetUp() override {
        FreshMachineTest::SetUp();
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, standin::kCodePageKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, "ACP", 0, REG_SZ, reinterpret_cast<const BYTE*>("932"), 4), ERROR_SUCCESS);
        RegCloseKey(key);
        standin::ForgetMachineCodePage();  // as at the machine's start
        ASSERT_EQ(GetACP(), 932u);
    }
};

TEST_F(JapaneseMachineTest, APathOfItsCodePageNamesTheFilesOfItsCharacters) {
    const std::string folder = "C:\\\x83\x5c\x83\x74\x83\x67";  // C:\ソフト
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << GetLastError();
    EXPECT_TRUE(fs::is_directory(fs::path(folder_) / "machine/drives/C/\u30bd\u30d5\u30c8"));
    const std::string file = folder + "\\\x83\x5c.SYS";  // ソ.SYS
    ASSERT_TRUE(CopyFileA("A:\\ZELVOK.SYS", file.c_str(), FALSE)) << GetLastError();
    EXPECT_TRUE(fs::is_regular_file(fs::path(folder_) / "machine/drives/C/\u30bd\u30d5\u30c8/\u30bd.SYS"));
    EXPECT_NE(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES);
    // Paths for tests and messages are UTF-8.
    EXPECT_EQ(Host("C:\\\u30bd\u30d5\u30c8\\\u30bd.sys"), folder_ + "/machine/drives/C/\u30bd\u30d5\u30c8/\u30bd.SYS");
}

}  // namespace
