// The stand-in's HKEY_LOCAL_MACHINE: the file that keeps it, programs sharing
// it, and where GetWindowsDirectoryA finds the Windows directory. What the Reg
// calls answer, as Windows does, is checked by tests/conformance.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "conformance/registry_calls.h"
#include "host_files.h"
#include "registry_files.h"
#include "registry_fixture.h"
#include "registry_store.h"
#include "unit/test_files.h"
#include "standin.h"

namespace {

using namespace std::string_literals;


using RegistryTest = RegistryMachineTest;
using RegistryDeathTest = RegistryMachineTest;
using WindowsDirectoryTest = RegistryMachineTest;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Another program on the same machine: a forked child runs the body, and
// each check that fails there comes back through a pipe with its line, so
// that the test says which check failed, not only that the child did.
class OtherProgram {
public:
    using Body = std::function<void(OtherProgram&)>;

    explicit OtherProgram(const Body& body) {
        int ends[2];
        if (pipe(ends) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(ends[0]);
            report_ = ends[1];
            // A program that starts has read nothing yet: what it sees, it
            // reads from the machine's files, not from this one's memory.
            standin::g_cache = standin::Registry();
            body(*this);
            _exit(0);
        }
        close(ends[1]);
        report_ = ends[0];
        if (pid_ < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
    }
    ~OtherProgram() {
        if (pid_ > 0) ExpectPassed();
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    // In the child: notes a failed check, and goes on, as EXPECT does.
    bool Check(bool holds, const std::string& check, int line) {
        if (!holds) {
            const std::string text = std::to_string(line) + ": " + check + "\n";
            standin::WriteAll(report_, text.data(), text.size());
        }
        return holds;
    }

    // Waits for the child; each check that failed there fails the test at
    // the check's line.
    void ExpectPassed() {
        std::string failed;
        standin::ReadAll(report_, &failed);
        close(report_);
        int status = 0;
        const bool waited = waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        std::istringstream lines(failed);
        int line = 0;
        std::string check;
        while (lines >> line && lines.ignore(2) && std::getline(lines, check))
            ADD_FAILURE_AT(__FILE__, line) << "in another program: " << check;
        EXPECT_TRUE(waited && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "another program ended with status " << status << " before its checks were done";
    }

private:
    pid_t pid_ = -1;
    int report_ = -1;
};

// A check of another program, named by its text.
#define CHECK_THERE(program, condition) (program).Check((condition), #condition, __LINE__)

// ------------------------------------------------------------ keys

// The Win32 behaviour is checked by tests/conformance; here, what the file keeps.
TEST_F(RegistryTest, KeysKeepTheSpellingTheyWereCreatedWith) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Software\\Vendor\\Product", &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\vendor\\PRODUCT\\Sub", &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    const std::string file = ReadRegistryFile();
    EXPECT_TRUE(Contains(file, "\r\n[HKEY_LOCAL_MACHINE\\Software\\Vendor]\r\n")) << file;
    EXPECT_TRUE(Contains(file, "\r\n[HKEY_LOCAL_MACHINE\\Software\\Vendor\\Product\\Sub]\r\n"))
        << file;
    EXPECT_FALSE(Contains(file, "SOFTWARE")) << file;
}

TEST_F(RegistryTest, RefusedCallsWriteNoFile) {
    HKEY key = nullptr;
    EXPECT_EQ(Create(HKEY_LOCAL_MACHINE, "\\Software", &key), ERROR_BAD_PATHNAME);
    EXPECT_EQ(Create(HKEY_LOCAL_MACHINE, "Two\nLines", &key), ERROR_INVALID_NAME);
    EXPECT_EQ(Create(HKEY_LOCAL_MACHINE, std::string(256, 'k').c_str(), &key), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "Absent", &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Create(HKEY_CURRENT_USER, "Software", &key), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(std::filesystem::exists(RegistryPath()));
}

TEST_F(RegistryTest, AKeyDeletedByAnotherProgramIsDeletedForOpenHandles) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Elsewhere", &key), ERROR_SUCCESS);
    WriteRegistryFile("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Services]\r\n\r\n");
    std::string bytes;
    HKEY other = nullptr;
    EXPECT_EQ(Get(key, "Start", &bytes), ERROR_KEY_DELETED);
    EXPECT_EQ(Set(key, "Start", REG_DWORD, "\3\0\0\0"s), ERROR_KEY_DELETED);
    EXPECT_EQ(Create(key, "Sub", &other), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// ------------------------------------------------------------ values

TEST_F(RegistryTest, AValueKeepsTheSpellingItWasFirstWrittenWith) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Values", &key), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, "MyValue", REG_SZ, "one\0"s), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, "MYVALUE", REG_SZ, "two\0"s), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    const std::string file = ReadRegistryFile();
    EXPECT_TRUE(Contains(file, "\r\n\"MyValue\"=\"two\"\r\n")) << file;
    EXPECT_FALSE(Contains(file, "MYVALUE")) << file;
}

TEST_F(RegistryTest, SetValueWritesNothingWhenItRefuses) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Rejects", &key), ERROR_SUCCESS);
    const std::string before = ReadRegistryFile();
    EXPECT_EQ(Set(key, "two\nlines", REG_SZ, "x\0"s), ERROR_INVALID_NAME);
    EXPECT_EQ(Set(key, std::string(16384, 'n').c_str(), REG_SZ, "x\0"s), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(key, "null", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
    EXPECT_EQ(Set(key, "huge", REG_BINARY, std::string(1024 * 1024 + 1, 'h')), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ReadRegistryFile(), before);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, MissingFileIsAnEmptyRegistryCreatedAtTheFirstWrite) {
    HKEY key = nullptr;
    std::string bytes;
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "SOFTWARE", &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, "v", &bytes), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(std::filesystem::exists(RegistryPath()));

    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "SOFTWARE", &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(ReadRegistryFile(), kRegistryHeader + "[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\r\n"s);
}

// ------------------------------------------------------------ the file

struct OddValue {
    std::string name;
    DWORD type;
    std::string bytes;
    std::string line;  // how the value's line in the file begins
};

// Values set through RegSetValueExW, their bytes as Windows keeps them:
// the file holds each exactly, text as text only where it reads back so.
TEST_F(RegistryTest, OddValuesSurviveTheFileByteForByte) {
    std::string counting;
    for (int i = 0; i < 600; ++i) counting.push_back(static_cast<char>(i));
    const auto u16 = [](const std::string& ascii) {
        std::string bytes;
        for (char c : ascii) bytes += std::string{c, '\0'};
        return bytes;
    };
    const OddValue values[] = {
        {"Text", REG_SZ, u16("hello\0"s), "\"Text\"=\"hello\"\r\n"},
        {"NoNul", REG_SZ, u16("hello"), "\"NoNul\"=hex(1):68,00,65,00,6c,00,6c,00,6f,00\r\n"},
        {"Inner", REG_SZ, u16("a\0b\0"s), "\"Inner\"=hex(1):61,00,00,00,62,00,00,00\r\n"},
        {"TwoNuls", REG_SZ, u16("ab\0\0"s), "\"TwoNuls\"=hex(1):61,00,62,00,00,00,00,00\r\n"},
        {"Quoted", REG_SZ, u16("say \"hi\" C:\\dir\\\0"s), "\"Quoted\"=\"say \\\"hi\\\" C:\\\\dir\\\\\"\r\n"},
        {"Latin", REG_SZ, u16("caf\xe9 \xff\0"s), "\"Latin\"=\"caf\u00e9 \u00ff\"\r\n"},
        {"Greek", REG_SZ, "\xa9\x03\0\0"s, "\"Greek\"=\"\u03a9\"\r\n"},
        {"Pair", REG_SZ, "\x3d\xd8\x00\xde\0\0"s, "\"Pair\"=\"\U0001f600\"\r\n"},
        {"Lone", REG_SZ, "\x3d\xd8\0\0"s, "\"Lone\"=hex(1):3d,d8,00,00\r\n"},
        {"OddBytes", REG_SZ, "a\0b"s, "\"OddBytes\"=hex(1):61,00,62\r\n"},
        {"Controls", REG_SZ, u16("a\tb\r\n\0"s), "\"Controls\"=hex(1):61,00,09,00,62,00,0d,00,0a,00,00,00\r\n"},
        {"Empty", REG_SZ, ""s, "\"Empty\"=hex(1):\r\n"},
        {"OnlyNul", REG_SZ, "\0\0"s, "\"OnlyNul\"=\"\"\r\n"},
        {"Expand", REG_EXPAND_SZ, u16("%SystemRoot%\0"s), "\"Expand\"=hex(2):25,00,53,00,"},
        {"Binary", REG_BINARY, "\x00\xff\x10"s, "\"Binary\"=hex:00,ff,10\r\n"},
        {"NoBytes", REG_BINARY, ""s, "\"NoBytes\"=hex:\r\n"},
        {"Dword", REG_DWORD, "\x78\x56\x34\x12"s, "\"Dword\"=dword:12345678\r\n"},
        {"Dword3", REG_DWORD, "\x01\x02\x03"s, "\"Dword3\"=hex(4):01,02,03\r\n"},
        {"Dword5", REG_DWORD, "\x01\x02\x03\x04\x05"s, "\"Dword5\"=hex(4):01,02,03,04,05\r\n"},
        {"Big", REG_DWORD_BIG_ENDIAN, "\x12\x34\x56\x78"s, "\"Big\"=hex(5):12,34,56,78\r\n"},
        {"Multi", REG_MULTI_SZ, u16("one\0two\0\0"s), "\"Multi\"=hex(7):6f,00,6e,00,65,00,00,00,74,00,"},
        {"Odd", 0x1234, "xyz"s, "\"Odd\"=hex(1234):78,79,7a\r\n"},
        {"None", REG_NONE, ""s, "\"None\"=hex(0):\r\n"},
        {"Long", REG_BINARY, counting, "\"Long\"=hex:00,01,02,"},
        {"a \"b\" c\\d", REG_SZ, u16("v\0"s), "\"a \\\"b\\\" c\\\\d\"=\"v\"\r\n"},
        {" [x] = y ", REG_DWORD, "\1\0\0\0"s, "\" [x] = y \"=dword:00000001\r\n"},
        {"@", REG_SZ, u16("at\0"s), "\"@\"=\"at\"\r\n"},
        {"\u00e9t\u00e9 \u0416", REG_DWORD, "\2\0\0\0"s, "\"\u00e9t\u00e9 \u0416\"=dword:00000002\r\n"},
        {"", REG_SZ, u16("default\0"s), "@=\"default\"\r\n"},
    };
    const char* keyPath = "Round\\Odd ]key[ \"name\" ";
    HKEY key = nullptr;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, keyPath, &key), ERROR_SUCCESS);
    for (const OddValue& v : values) ASSERT_EQ(SetW(key, v.name, v.type, v.bytes), ERROR_SUCCESS) << v.name;

    const std::string file = ReadRegistryFile();
    EXPECT_TRUE(Contains(file, "\r\n[HKEY_LOCAL_MACHINE\\Round\\Odd ]key[ \"name\" ]\r\n")) << file;
    for (const OddValue& v : values) EXPECT_TRUE(Contains(file, "\r\n" + v.line)) << v.line;

    // Another change reads and writes the whole file once more.
    HKEY other = nullptr;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Round\\Other", &other), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(other), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "round\\ODD ]KEY[ \"NAME\" ", &key), ERROR_SUCCESS);
    for (const OddValue& v : values) {
        SCOPED_TRACE(v.name);
        std::string bytes;
        DWORD type = 0;
        ASSERT_EQ(GetW(key, v.name, &bytes, &type), ERROR_SUCCESS);
        EXPECT_EQ(type, v.type);
        EXPECT_EQ(bytes, v.bytes);
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // Written in place: nothing but the registry and its lock in the folder.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"registry.lock", "registry.reg"}));
}

TEST_F(RegistryTest, TwoProgramsWritingAtOnceLoseNothing) {
    constexpr int kWrites = 120;
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    {
        std::vector<std::unique_ptr<OtherProgram>> programs;
        for (int program = 0; program < 2; ++program) {
            programs.push_back(std::make_unique<OtherProgram>([&, program](OtherProgram& there) {
                close(start[1]);
                char c;
                // Both start when the pipe closes.
                if (!CHECK_THERE(there, read(start[0], &c, 1) == 0)) return;
                HKEY shared = nullptr;
                if (!CHECK_THERE(there, Create(HKEY_LOCAL_MACHINE, "Shared", &shared) == ERROR_SUCCESS)) return;
                for (int i = 0; i < kWrites; ++i) {
                    const std::string name = "p" + std::to_string(program) + "-" + std::to_string(i);
                    const DWORD number = static_cast<DWORD>(program * 1000 + i);
                    const LSTATUS set = RegSetValueExA(shared, name.c_str(), 0, REG_DWORD,
                                                       reinterpret_cast<const BYTE*>(&number), 4);
                    there.Check(set == ERROR_SUCCESS, "setting " + name + ": error " + std::to_string(set),
                                __LINE__);
                    HKEY sub = nullptr;
                    const LSTATUS created = Create(shared, name.c_str(), &sub);
                    there.Check(created == ERROR_SUCCESS, "creating " + name + ": error " + std::to_string(created),
                                __LINE__);
                    if (created == ERROR_SUCCESS) RegCloseKey(sub);
                }
                RegCloseKey(shared);
            }));
        }
        close(start[0]);
        close(start[1]);
    }

    HKEY shared = nullptr;
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "Shared", &shared), ERROR_SUCCESS);
    int missing = 0;
    for (int program = 0; program < 2; ++program) {
        for (int i = 0; i < kWrites; ++i) {
            const std::string name = "p" + std::to_string(program) + "-" + std::to_string(i);
            std::string bytes;
            const DWORD number = static_cast<DWORD>(program * 1000 + i);
            if (Get(shared, name.c_str(), &bytes) != ERROR_SUCCESS ||
                bytes != std::string(reinterpret_cast<const char*>(&number), 4))
                ++missing;
            HKEY sub = nullptr;
            if (Open(shared, name.c_str(), &sub) != ERROR_SUCCESS)
                ++missing;
            else
                RegCloseKey(sub);
        }
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(RegCloseKey(shared), ERROR_SUCCESS);
}

TEST_F(RegistryDeathTest, UnreadableFileStopsTheProgramAndStaysUntouched) {
    struct Case {
        std::string text;
        std::string where;  // the part of the message after the file name
    };
    const Case cases[] = {
        {"REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\"a\"=dword:1\r\n\"b\"=hex:01,zz\r\n",
         "line 5: bad hex byte"},
        {"Windows Registry Editor Version 4.00\r\n\r\n", "line 1: the first line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        WriteRegistryFile(c.text);
        const std::string message = folder_ + "/registry\\.reg.*" + c.where;
        EXPECT_EXIT(
            {
                HKEY key = nullptr;
                Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", &key);
            },
            ::testing::ExitedWithCode(3), message);
        EXPECT_EXIT(
            {
                HKEY key = nullptr;
                Open(HKEY_LOCAL_MACHINE, "SOFTWARE", &key);
            },
            ::testing::ExitedWithCode(3), message);
        EXPECT_EQ(ReadRegistryFile(), c.text);
    }
}

// registry.reg as an earlier version wrote it: REGEDIT4, ANSI of the
// machine's code page, its strings as its ANSI calls gave them.
TEST_F(RegistryTest, AnEarlierVersionsRegistryIsReadInItsCodePageAndWrittenAnewAtItsFirstChange) {
    const std::string earlier = "REGEDIT4\r\n\r\n"
                                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\\xd4\xe8\xf0\xec\xe0]\r\n"
                                "\"\xcf\xf3\xf2\xfc\"=\"C:\\\\\xcf\xf0\xee\xe3\xf0\xe0\xec\xec\xfb\"\r\n"
                                "\"Odd\"=hex(2):c6,00\r\n\r\n"
                                "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage]\r\n"
                                "\"ACP\"=\"1251\"\r\n\r\n";
    WriteRegistryFile(earlier);
    EXPECT_EQ(GetACP(), 1251u);
    HKEY key = nullptr;
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\\xd4\xe8\xf0\xec\xe0", &key), ERROR_SUCCESS);
    std::string bytes;
    ASSERT_EQ(GetW(key, "\xd0\x9f\xd1\x83\xd1\x82\xd1\x8c", &bytes), ERROR_SUCCESS);  // Путь
    EXPECT_EQ(bytes, "C\0:\0\\\0\x1f\x04\x40\x04\x3e\x04\x33\x04\x40\x04\x30\x04\x3c\x04\x3c\x04\x4b\x04\0\0"s);
    ASSERT_EQ(Get(key, "Odd", &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, "\xc6\0"s);
    EXPECT_EQ(ReadRegistryFile(), earlier);  // read, not written

    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Set(key, "New", REG_DWORD, "\1\0\0\0"s), ERROR_SUCCESS);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("registry.reg was an earlier version's REGEDIT4 text, ANSI of code page 1251: written anew"),
              std::string::npos)
        << said;
    const std::string file = ReadRegistryFile();
    EXPECT_EQ(file.compare(0, kRegistryHeader.size(), kRegistryHeader), 0) << file;
    EXPECT_NE(file.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\\xd0\xa4\xd0\xb8\xd1\x80\xd0\xbc\xd0\xb0]\r\n"
                        "\"\xd0\x9f\xd1\x83\xd1\x82\xd1\x8c\"=\"C:\\\\\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb3\xd1\x80\xd0\xb0"
                        "\xd0\xbc\xd0\xbc\xd1\x8b\"\r\n"),
              std::string::npos)
        << file;
    ASSERT_EQ(Get(key, "Odd", &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, "\xc6\0"s);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// ------------------------------------------------------------ the journal

// A registry large enough (about 100 KB) that its changes go to the journal.
class RegistryJournalTest : public RegistryMachineTest {
protected:
    void SetUp() override {
        RegistryMachineTest::SetUp();
        std::string text = kRegistryHeader + "[HKEY_LOCAL_MACHINE\\Large]\r\n"s;
        for (int i = 0; i < 2000; ++i)
            text += "\"Value " + std::to_string(i) + "\"=\"" + std::string(40, 'x') + "\"\r\n";
        text += "\r\n";
        WriteRegistryFile(text);
        base_ = text;
    }
    std::string JournalPath() const { return folder_ + "/registry.journal"; }
    std::string ReadJournal() const { return ReadFile(JournalPath()); }

    // The registry as another program sees it, and as the report reads it.
    void ExpectSeenElsewhere(const char* keyPath, const char* name, const std::string& bytes) {
        ExpectSeenElsewhereIn(folder_, keyPath, name, bytes);
    }
    void ExpectSeenElsewhereIn(const std::string& folder, const char* keyPath, const char* name,
                               const std::string& bytes) {
        SCOPED_TRACE(std::string(keyPath) + " : " + name);
        OtherProgram([&](OtherProgram& there) {
            HKEY key = nullptr;
            std::string got;
            if (CHECK_THERE(there, Open(HKEY_LOCAL_MACHINE, keyPath, &key) == ERROR_SUCCESS) &&
                CHECK_THERE(there, Get(key, name, &got) == ERROR_SUCCESS))
                CHECK_THERE(there, got == bytes);
        });

        standin::registry::Key root;
        std::string error;
        ASSERT_TRUE(standin::ReadMachineRegistry(folder, &root, &error)) << error;
        std::vector<std::string> path;
        for (std::string_view rest = keyPath; !rest.empty();) {
            size_t end = rest.find('\\');
            path.emplace_back(rest.substr(0, end));
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        const standin::registry::Key* key = standin::registry::FindPath(&root, path);
        ASSERT_NE(key, nullptr) << keyPath;
        const standin::registry::Value* value = standin::registry::FindValue(key, name);
        ASSERT_NE(value, nullptr) << name;
        // As Windows keeps it: the text of a string in UTF-16.
        const bool text = value->type == REG_SZ || value->type == REG_EXPAND_SZ || value->type == REG_MULTI_SZ;
        EXPECT_EQ(value->data, text ? standin::AnsiToUtf16(1252, bytes) : bytes);
    }

    std::string base_;
};

TEST_F(RegistryJournalTest, ChangesOfALargeRegistryGoToTheJournalAndEveryReaderSeesThem) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Large\\New", &key), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, "Port", REG_DWORD, "\3\0\0\0"s), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, "Gone", REG_SZ, "x\0"s), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueA(key, "gone"), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Large\\Doomed\\Leaf", &key), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Large\\Doomed"), ERROR_SUCCESS);

    EXPECT_EQ(ReadRegistryFile(), base_);
    const std::string journal = ReadJournal();
    EXPECT_EQ(journal.compare(0, 38, "Windows Registry Editor Version 5.00\r\n"), 0) << journal;
    EXPECT_TRUE(Contains(journal, "[HKEY_LOCAL_MACHINE\\Large\\New]\r\n\"Port\"=dword:00000003\r\n; end of change\r\n"))
        << journal;
    EXPECT_TRUE(Contains(journal, "\"gone\"=-\r\n")) << journal;
    EXPECT_TRUE(Contains(journal, "[-HKEY_LOCAL_MACHINE\\Large\\Doomed]\r\n")) << journal;

    ExpectSeenElsewhere("Large\\New", "Port", "\3\0\0\0"s);
    ExpectSeenElsewhere("Large", "Value 1999", std::string(40, 'x') + '\0');
    OtherProgram([](OtherProgram& there) {
        HKEY other = nullptr;
        std::string bytes;
        CHECK_THERE(there, Open(HKEY_LOCAL_MACHINE, "Large\\Doomed", &other) == ERROR_FILE_NOT_FOUND);
        if (CHECK_THERE(there, Open(HKEY_LOCAL_MACHINE, "Large\\New", &other) == ERROR_SUCCESS))
            CHECK_THERE(there, Get(other, "Gone", &bytes) == ERROR_FILE_NOT_FOUND);
    });
}

// RegDeleteTreeA with no subkey empties the key and keeps it; another
// program reading the journal sees it empty too.
TEST_F(RegistryJournalTest, AKeyEmptiedInPlaceIsEmptyForEveryReader) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Large\\Emptied\\Child", &key), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Large\\Emptied", &key), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, "One", REG_SZ, "1\0"s), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, "Two", REG_DWORD, "\2\0\0\0"s), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteTreeA(key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(ReadRegistryFile(), base_);  // the change went to the journal

    OtherProgram([](OtherProgram& there) {
        HKEY other = nullptr, child = nullptr;
        std::string bytes;
        if (CHECK_THERE(there, Open(HKEY_LOCAL_MACHINE, "Large\\Emptied", &other) == ERROR_SUCCESS)) {
            CHECK_THERE(there, Get(other, "One", &bytes) == ERROR_FILE_NOT_FOUND);
            CHECK_THERE(there, Get(other, "Two", &bytes) == ERROR_FILE_NOT_FOUND);
        }
        CHECK_THERE(there, Open(HKEY_LOCAL_MACHINE, "Large\\Emptied\\Child", &child) == ERROR_FILE_NOT_FOUND);
    });
}

TEST_F(RegistryJournalTest, AGrownJournalBecomesOneFileWithTheRegistryAgain) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Large\\Growing", &key), ERROR_SUCCESS);
    // Each change is about 100 bytes: an eighth of the file is reached after
    // some hundred of them.
    int changes = 0;
    while (changes < 400) {
        const std::string name = "n" + std::to_string(changes++);
        ASSERT_EQ(Set(key, name.c_str(), REG_SZ, std::string(30, 'y') + '\0'), ERROR_SUCCESS);
        if (!std::filesystem::exists(JournalPath())) break;
    }
    ASSERT_LT(changes, 400) << "the journal was never folded into registry.reg";
    EXPECT_GT(changes, 10);
    const std::string file = ReadRegistryFile();
    EXPECT_TRUE(Contains(file, "\"n0\"=\"" + std::string(30, 'y') + "\"\r\n")) << "the first change";
    EXPECT_TRUE(Contains(file, "\"n" + std::to_string(changes - 1) + "\"=")) << "the last change";
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    ExpectSeenElsewhere("Large\\Growing", "n5", std::string(30, 'y') + '\0');
}

// Once registry.reg is written anew the change has landed, even when the
// old journal cannot be removed: it follows the old file, so no reader
// applies it, and the next change starts it over.
TEST_F(RegistryJournalTest, ARewriteThatCannotRemoveTheOldJournalStillSucceeds) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Large\\Stale", &key), ERROR_SUCCESS);
    ASSERT_TRUE(std::filesystem::exists(JournalPath()));
    // As a crash between the rename and the removal leaves it, too.
    standin::SetFailing("unlink registry.journal", true);
    standin::SetFailing("truncate registry.journal", true);
    std::string last;
    for (int changes = 0; changes < 400 && ReadRegistryFile() == base_; ++changes) {
        last = "n" + std::to_string(changes);
        EXPECT_EQ(Set(key, last.c_str(), REG_SZ, std::string(30, 'y') + '\0'), ERROR_SUCCESS) << last;
    }
    standin::SetFailing("unlink registry.journal", false);
    standin::SetFailing("truncate registry.journal", false);
    EXPECT_TRUE(Contains(ReadJournal(), "\"n0\"")) << "the old journal was emptied after all";
    ASSERT_NE(ReadRegistryFile(), base_) << "registry.reg was never written anew";
    EXPECT_TRUE(std::filesystem::exists(JournalPath())) << "the old journal was removed after all";
    ExpectSeenElsewhere("Large\\Stale", last.c_str(), std::string(30, 'y') + '\0');

    ASSERT_EQ(Set(key, "after", REG_DWORD, "\4\0\0\0"s), ERROR_SUCCESS);
    EXPECT_FALSE(Contains(ReadJournal(), "\"n0\"")) << "the stale journal was not started over";
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    ExpectSeenElsewhere("Large\\Stale", "after", "\4\0\0\0"s);
    ExpectSeenElsewhere("Large\\Stale", last.c_str(), std::string(30, 'y') + '\0');
}

TEST_F(RegistryJournalTest, AChangeCutShortIsNotAppliedAndTheNextChangeCutsItOff) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Large\\Cut", &key), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, "Kept", REG_DWORD, "\1\0\0\0"s), ERROR_SUCCESS);
    const std::string whole = ReadJournal();
    // A crash in the middle of the next append: the change has no end line.
    WriteFile(JournalPath(), whole + "[HKEY_LOCAL_MACHINE\\Large\\Cut]\r\n\"Torn\"=dword:0000");

    OtherProgram([](OtherProgram& there) {
        HKEY cut = nullptr;
        std::string bytes;
        if (CHECK_THERE(there, Open(HKEY_LOCAL_MACHINE, "Large\\Cut", &cut) == ERROR_SUCCESS)) {
            CHECK_THERE(there, Get(cut, "Kept", &bytes) == ERROR_SUCCESS);
            CHECK_THERE(there, Get(cut, "Torn", &bytes) == ERROR_FILE_NOT_FOUND);
        }
    });

    ASSERT_EQ(Set(key, "After", REG_DWORD, "\2\0\0\0"s), ERROR_SUCCESS);
    const std::string journal = ReadJournal();
    EXPECT_EQ(journal.compare(0, whole.size(), whole), 0);
    EXPECT_FALSE(Contains(journal, "Torn")) << journal;
    EXPECT_TRUE(Contains(journal, "\"After\"=dword:00000002")) << journal;
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    ExpectSeenElsewhere("Large\\Cut", "After", "\2\0\0\0"s);
}

// registry.reg changed by hand (or replaced) under its journal: the
// journal's changes no longer follow it, and are never dropped unsaid. The
// message says how to keep them (the line 2 that names this registry.reg)
// and how to drop them (the journal removed); each way then reads.
TEST_F(RegistryJournalTest, ARegistryFileChangedUnderItsJournalIsRefusedWithHowToKeepOrDropTheChanges) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Large\\Mine", &key), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    const std::string journal = ReadJournal();
    ASSERT_TRUE(Contains(journal, "Mine"));

    // A line appended by hand.
    const std::string edited = base_ + "[HKEY_LOCAL_MACHINE\\ByHand]\r\n\"v\"=dword:00000001\r\n\r\n";
    WriteRegistryFile(edited);
    char line2[128];
    std::snprintf(line2, sizeof line2, "; changes to registry.reg of %zu bytes with checksum %016llx", edited.size(),
                  static_cast<unsigned long long>(standin::journal::Checksum(edited)));
    standin::registry::Key root;
    std::string error;
    ASSERT_FALSE(standin::ReadMachineRegistry(folder_, &root, &error));
    for (const std::string& part : {std::string("registry.reg was changed since registry.journal was written"),
                                    std::string("1 change"), std::string(line2),
                                    std::string("to go on without them, remove " + JournalPath())})
        EXPECT_TRUE(Contains(error, part)) << part << "\n" << error;
    EXPECT_EXIT(
        {
            HKEY other = nullptr;
            Open(HKEY_LOCAL_MACHINE, "Large", &other);
        },
        ::testing::ExitedWithCode(3), "registry.reg was changed since registry.journal was written");
    EXPECT_EQ(ReadJournal(), journal);
    EXPECT_EQ(ReadRegistryFile(), edited);

    // Kept: line 2 as the message gives it.
    const size_t second = journal.find("\r\n") + 2;
    WriteFile(JournalPath(), journal.substr(0, second) + line2 + journal.substr(journal.find("\r\n", second)));
    ExpectSeenElsewhere("ByHand", "v", "\1\0\0\0"s);
    ASSERT_TRUE(standin::ReadMachineRegistry(folder_, &root, &error)) << error;
    EXPECT_NE(standin::registry::FindPath(&root, {"Large", "Mine"}), nullptr);

    // Dropped: the journal removed; the next change starts one of its own.
    WriteRegistryFile(edited + "[HKEY_LOCAL_MACHINE\\Again]\r\n\r\n");
    ASSERT_FALSE(standin::ReadMachineRegistry(folder_, &root, &error));
    ASSERT_EQ(std::remove(JournalPath().c_str()), 0);
    ASSERT_TRUE(standin::ReadMachineRegistry(folder_, &root, &error)) << error;
    EXPECT_EQ(standin::registry::FindPath(&root, {"Large", "Mine"}), nullptr);
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Large\\Later", &key), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_FALSE(Contains(ReadJournal(), "Mine"));
    EXPECT_TRUE(Contains(ReadJournal(), "Later"));
}

TEST_F(RegistryJournalTest, AnUnreadableJournalStopsTheProgramAndStaysUntouched) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Large\\Fine", &key), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    const std::string journal = ReadJournal();
    const std::string broken = journal + "[HKEY_LOCAL_MACHINE\\Large]\r\n\"v\"=hex:0g\r\n; end of change\r\n";
    WriteFile(JournalPath(), broken);
    const int line = static_cast<int>(std::count(journal.begin(), journal.end(), '\n')) + 2;
    const std::string message = folder_ + "/registry\\.journal: line " + std::to_string(line) + ": bad hex byte";
    EXPECT_EXIT(
        {
            HKEY other = nullptr;
            Create(HKEY_LOCAL_MACHINE, "Large\\More", &other);
        },
        ::testing::ExitedWithCode(3), message);
    EXPECT_EQ(ReadJournal(), broken);
    EXPECT_EQ(ReadRegistryFile(), base_);
    standin::registry::Key root;
    std::string error;
    EXPECT_FALSE(standin::ReadMachineRegistry(folder_, &root, &error));
    EXPECT_TRUE(Contains(error, "registry.journal: line " + std::to_string(line))) << error;
}

// A machine folder copied, moved or restored from a backup keeps its
// journal: it names registry.reg by what travels with the files.
TEST_F(RegistryJournalTest, AMachineCopiedMidJournalKeepsEveryChangeThroughTheNextWrites) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Large\\Kept", &key), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, "First", REG_DWORD, "\1\0\0\0"s), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    ASSERT_EQ(ReadRegistryFile(), base_) << "the change was not journaled";
    const std::string journal = ReadJournal();

    struct Case {
        const char* how;
        const char* command;  // given the folder and the copy's path
    };
    const Case cases[] = {
        {"cp -a", "cp -a"},
        {"cp -r, times not kept", "cp -r"},
        {"a backup restored with tar", "sh -c 'mkdir \"$1\" && tar -C \"$0\" -cf - . | tar -C \"$1\" -xf -'"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string copy = folder_ + ".copy" + std::to_string(++number);
        ASSERT_EQ(std::system((std::string(c.command) + " '" + folder_ + "' '" + copy + "'").c_str()), 0);
        standin::SetMachineRoot(copy);
        ExpectSeenElsewhereIn(copy, "Large\\Kept", "First", "\1\0\0\0"s);
        // The next change goes on in the copy's journal, which keeps the first.
        ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "Large\\Kept", &key), ERROR_SUCCESS);
        ASSERT_EQ(Set(key, "Second", REG_DWORD, "\2\0\0\0"s), ERROR_SUCCESS);
        ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        const std::string copied = ReadFile(copy + "/registry.journal");
        EXPECT_EQ(copied.compare(0, journal.size(), journal), 0) << copied;
        ExpectSeenElsewhereIn(copy, "Large\\Kept", "First", "\1\0\0\0"s);
        ExpectSeenElsewhereIn(copy, "Large\\Kept", "Second", "\2\0\0\0"s);
        std::error_code ignored;
        std::filesystem::remove_all(copy, ignored);
    }
    standin::SetMachineRoot(folder_);
}

// A journal written by an earlier version names registry.reg by device,
// inode, size and time: a copy that kept the size and time applies it, one
// that did not is refused, never dropped; a change folds it into registry.reg.
TEST_F(RegistryJournalTest, AJournalOfAnEarlierVersionIsAppliedWhenItsRegistryIsKnownElseRefused) {
    struct stat info;
    ASSERT_EQ(stat(RegistryPath().c_str(), &info), 0);
    char header[160];
    std::snprintf(header, sizeof header, "REGEDIT4\r\n; changes to registry.reg %ju %ju %jd %jd.%09ld\r\n",
                  static_cast<uintmax_t>(info.st_dev) + 1, static_cast<uintmax_t>(info.st_ino) + 1,
                  static_cast<intmax_t>(info.st_size), static_cast<intmax_t>(info.st_mtim.tv_sec),
                  static_cast<long>(info.st_mtim.tv_nsec));
    const std::string old = std::string(header) +
                            "[HKEY_LOCAL_MACHINE\\Large\\Old]\r\n\"v\"=dword:00000007\r\n; end of change\r\n";
    WriteFile(JournalPath(), old);
    ExpectSeenElsewhere("Large\\Old", "v", "\7\0\0\0"s);

    // The next change writes registry.reg anew with it; the journal is then this version's.
    HKEY key = nullptr;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Large\\New", &key), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_TRUE(Contains(ReadRegistryFile(), "[HKEY_LOCAL_MACHINE\\Large\\Old]\r\n\"v\"=dword:00000007\r\n"));
    EXPECT_FALSE(std::filesystem::exists(JournalPath()));
    ExpectSeenElsewhere("Large\\Old", "v", "\7\0\0\0"s);

    // Another time: a registry.reg it cannot be told to follow.
    WriteRegistryFile(base_);
    WriteFile(JournalPath(), old);
    const std::string registry = ReadRegistryFile();
    EXPECT_EXIT(
        {
            HKEY other = nullptr;
            Open(HKEY_LOCAL_MACHINE, "Large", &other);
        },
        ::testing::ExitedWithCode(3), "registry\\.journal was written by an earlier version for a registry\\.reg of");
    EXPECT_EQ(ReadJournal(), old);
    EXPECT_EQ(ReadRegistryFile(), registry);

    // A header no version writes ties the changes to nothing either.
    const std::string unknown = "REGEDIT4\r\n; changes to something\r\n; end of change\r\n";
    WriteFile(JournalPath(), unknown);
    EXPECT_EXIT(
        {
            HKEY other = nullptr;
            Open(HKEY_LOCAL_MACHINE, "Large", &other);
        },
        ::testing::ExitedWithCode(3), "registry\\.journal: line 2: no header that names the registry\\.reg it follows");
    EXPECT_EQ(ReadJournal(), unknown);
}

TEST_F(RegistryJournalTest, AFailedAppendIsSaidOnStandardErrorAndTheChangeIsNotMade) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Large\\Appended", &key), ERROR_SUCCESS);
    ASSERT_TRUE(std::filesystem::exists(JournalPath()));
    standin::SetFailing("append registry.journal", true);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Set(key, "Lost", REG_DWORD, "\1\0\0\0"s), ERROR_CANTWRITE);
    const std::string said = ::testing::internal::GetCapturedStderr();
    standin::SetFailing("append registry.journal", false);
    EXPECT_EQ(said, "setup stand-in: cannot append a change to " + JournalPath() + ": Input/output error\n");
    std::string bytes;
    EXPECT_EQ(Get(key, "Lost", &bytes), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// A hard link planted at a registry file would make a file outside the
// machine its own: each is refused by name, and the outside file stays as it was.
TEST_F(RegistryJournalTest, ARegistryFileWithAnotherNameIsRefusedByName) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Large\\Linked", &key), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    struct Case {
        const char* name;
        int exitCode;  // an unreadable registry stops the program; a lock refused fails the calls
    };
    const Case cases[] = {{"registry.reg", 3}, {"registry.journal", 3}, {"registry.lock", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder_ + "/" + c.name;
        const std::string outside = folder_ + ".outside";
        // The outside file holds what the machine's did: even so it is not used.
        ASSERT_TRUE(std::filesystem::copy_file(file, outside, std::filesystem::copy_options::overwrite_existing));
        const std::string before = ReadFile(outside);
        const std::string own = ReadFile(file);
        std::filesystem::remove(file);
        std::filesystem::create_hard_link(outside, file);
        EXPECT_EXIT(
            {
                HKEY other = nullptr;
                const LSTATUS status = Create(HKEY_LOCAL_MACHINE, "Large\\Linked\\More", &other);
                std::exit(status == ERROR_CANTWRITE ? 0 : 1);
            },
            ::testing::ExitedWithCode(c.exitCode), std::string(c.name) + ": it has 2 hard links");
        EXPECT_EQ(ReadFile(outside), before);
        std::filesystem::remove(file);
        std::filesystem::remove(outside);
        WriteFile(file, own);
    }
    ExpectSeenElsewhere("Large", "Value 0", std::string(40, 'x') + '\0');
}

// ------------------------------------------------------------ the size of the files

TEST(RegistrySize, AFileIsReadWhenTheHostsMemoryHoldsThreeTimesIt) {
    constexpr uint64_t kMegabyte = 1024 * 1024;
    struct Case {
        uint64_t size;
        uint64_t memory;
        bool fits;
    };
    const Case cases[] = {
        {300 * kMegabyte, 24 * 1024 * kMegabyte, true},
        {1024 * kMegabyte, 3072 * kMegabyte, true},
        {4096 * kMegabyte, 16 * 1024 * kMegabyte, true},
        {1024 * kMegabyte, 2560 * kMegabyte, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size / kMegabyte) + " MB in " + std::to_string(c.memory / kMegabyte) + " MB");
        std::string why;
        EXPECT_EQ(standin::FitsInMemory("registry.reg", c.size, standin::kRegistryMemoryFactor, c.memory, &why), c.fits);
        EXPECT_EQ(why.empty(), c.fits) << why;
    }
    std::string why;
    standin::FitsInMemory("M/registry.reg", 1024 * kMegabyte, 2.5, 2048 * kMegabyte, &why);
    EXPECT_EQ(why, "M/registry.reg is 1024 MB: reading it takes about 2560 MB of memory, more than the 2048 MB this "
                   "host has");
}

// Larger than the 256 MB the stand-in once stopped at: quick to write and
// read, for its lines are comments but for the last value.
TEST_F(RegistryTest, ARegistryFileOverTheOldLimitIsRead) {
    constexpr size_t kSize = 300u * 1024 * 1024;
    if (standin::PhysicalMemory() / 5 * 2 < kSize) GTEST_SKIP() << "this host's memory cannot read 300 MB";
    {
        std::ofstream out(RegistryPath(), std::ios::binary | std::ios::trunc);
        out << "REGEDIT4\r\n\r\n";
        const std::string comment = ";" + std::string(1021, 'c') + "\r\n";
        for (size_t written = 0; written < kSize; written += comment.size()) out << comment;
        out << "[HKEY_LOCAL_MACHINE\\Far]\r\n\"v\"=dword:00000009";  // the last line has no line end
    }
    ASSERT_GT(std::filesystem::file_size(RegistryPath()), kSize);
    HKEY key = nullptr;
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "Far", &key), ERROR_SUCCESS);
    std::string bytes;
    EXPECT_EQ(Get(key, "v", &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, "\x09\0\0\0"s);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    std::filesystem::remove(RegistryPath());
}

// ------------------------------------------------------------ GetWindowsDirectoryA

// The value as the bytes given: a byte that is not NUL follows them, so that
// RegSetValueExA counts in no NUL left out.
void SetSystemRoot(DWORD type, const std::string& bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, standin::kWindowsNtVersionKey, &key), ERROR_SUCCESS);
    const std::string followed = bytes + '\xff';
    ASSERT_EQ(RegSetValueExA(key, "SystemRoot", 0, type, reinterpret_cast<const BYTE*>(followed.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(WindowsDirectoryTest, IsSystemRootWhenSaneElseTheFreshDefault) {
    struct Case {
        const char* label;
        bool present;
        DWORD type;
        std::string bytes;
        std::string expected;
    };
    const std::string fresh = standin::kDefaultWindowsDirectory;
    const Case cases[] = {
        {"no value", false, REG_SZ, "", fresh},
        {"moved", true, REG_SZ, "D:\\WINNT40\0"s, "D:\\WINNT40"},
        {"trailing backslash", true, REG_SZ, "E:\\NT\\\0"s, "E:\\NT"},
        {"drive root", true, REG_SZ, "F:\\\0"s, "F:\\"},
        {"expand type", true, REG_EXPAND_SZ, "D:\\NT\0"s, fresh},
        {"binary type", true, REG_BINARY, "D:\\NT\0"s, fresh},
        {"no NUL", true, REG_SZ, "D:\\NT"s, fresh},
        {"inner NUL", true, REG_SZ, "D:\\N\0T\0"s, fresh},
        {"control character", true, REG_SZ, "D:\\N\nT\0"s, fresh},
        {"not a path", true, REG_SZ, "WINNT\0"s, fresh},
        {"a way up", true, REG_SZ, "D:\\NT\\..\\..\\x\0"s, fresh},
        {"a character no name holds", true, REG_SZ, "D:\\N|T\0"s, fresh},
        {"empty", true, REG_SZ, "\0"s, fresh},
        {"too long", true, REG_SZ, "D:\\" + std::string(MAX_PATH, 'w') + "\0"s, fresh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(RegistryPath());
        if (c.present) SetSystemRoot(c.type, c.bytes);
        char buffer[MAX_PATH];
        UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
        EXPECT_EQ(length, c.expected.size());
        EXPECT_EQ(std::string(buffer), c.expected);
    }
}

TEST_F(WindowsDirectoryTest, IsZeroWhenTheRegistryCannotBeReached) {
    standin::SetMachineRoot(folder_ + "/no-such-machine");
    char buffer[MAX_PATH];
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANTREAD));
}

}  // namespace
