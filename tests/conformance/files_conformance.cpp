// CopyFileA, MoveFileExA, CreateDirectoryA, DeleteFileA, GetFileAttributesA,
// SetFileAttributesA and CreateFileA of a folder: their errors, the read-only
// attribute, the length limits of paths and the SYSTEM32 of a 32-bit program
// on a 64-bit Windows, as Windows has them.
#include "conformance.h"

#ifndef _WIN32
#include "standin.h"
#endif

#include <set>
#include <string>

namespace {

using FilesTest = ConformanceTest;

// The test's folder holds the source file; DEST holds what is copied over.
const std::string kDest = std::string(ConformanceTest::kFolder) + "\\DEST";

std::string In(const std::string& name) { return std::string(ConformanceTest::kFolder) + "\\" + name; }
std::string InDest(const std::string& name) { return kDest + "\\" + name; }

class CopyTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CreateDirectoryA(kDest.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA(InDest("WINNT").c_str(), nullptr));
        WriteFile(In("ZELVOK.SYS"), "new driver");
        WriteFile(InDest("OLD.SYS"), "old driver, longer than the new one");
    }
};

struct CopyCase {
    std::string source;
    std::string destination;
    BOOL failIfExists;
    DWORD error;
    Side side;
};

// Microsoft documents that CopyFileA fails with ERROR_ACCESS_DENIED onto a
// read-only file. Wine opens the file as its Unix user may: run by root, it
// overwrites the file.
const Side kReadOnlyRefusesCopies = WineRunsAsRoot() ? Side::StandIn : Side::Both;

TEST_F(CopyTest, FailuresReportTheWindowsErrorAndLeaveFilesAlone) {
    WriteFile(InDest("READONLY.SYS"), "kept");
    MakeReadOnly(InDest("READONLY.SYS"), true);

    const CopyCase cases[] = {
        {"NOPE.SYS", InDest("NEW.SYS"), FALSE, ERROR_FILE_NOT_FOUND, Side::Both},
        {"NODIR\\ZELVOK.SYS", InDest("NEW.SYS"), FALSE, ERROR_PATH_NOT_FOUND, Side::Both},
        {"ZELVOK.SYS\\X", InDest("NEW.SYS"), FALSE, ERROR_PATH_NOT_FOUND, Side::Both},
        {InDest("WINNT"), InDest("NEW.SYS"), FALSE, ERROR_ACCESS_DENIED, Side::Both},
        {"ZELVOK.SYS", InDest("NODIR\\ZELVOK.SYS"), FALSE, ERROR_PATH_NOT_FOUND, Side::Both},
        {"ZELVOK.SYS", InDest("OLD.SYS"), TRUE, ERROR_FILE_EXISTS, Side::Both},
        {"ZELVOK.SYS", "c:\\conformance\\dest\\old.sys", TRUE, ERROR_FILE_EXISTS, Side::Both},
        {"ZELVOK.SYS", InDest("WINNT"), FALSE, ERROR_ACCESS_DENIED, Side::Both},
        {"ZELVOK.SYS", InDest("READONLY.SYS"), FALSE, ERROR_ACCESS_DENIED, kReadOnlyRefusesCopies},
        {"ZELVOK.SYS", InDest("bad|name"), FALSE, ERROR_INVALID_NAME, Side::Both},
        {"ZELVOK.SYS", "Q:\\ZELVOK.SYS", FALSE, ERROR_FILE_NOT_FOUND, Side::Both},  // no such drive
        {InDest("OLD.SYS"), "c:\\conformance\\dest\\Old.Sys", FALSE, ERROR_SHARING_VIOLATION, Side::Both},
    };
    for (const CopyCase& c : cases) {
        if (!RunsHere(c.side)) continue;
        SCOPED_TRACE(c.source + " -> " + c.destination);
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CopyFileA(c.source.c_str(), c.destination.c_str(), c.failIfExists));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(ReadFile(InDest("OLD.SYS")), "old driver, longer than the new one");
    if (RunsHere(kReadOnlyRefusesCopies)) {
        EXPECT_EQ(ReadFile(InDest("READONLY.SYS")), "kept");
    }
    EXPECT_EQ(Names(kDest), (std::set<std::string>{"OLD.SYS", "READONLY.SYS", "WINNT"}));
    EXPECT_EQ(Names(InDest("WINNT")), std::set<std::string>{});
}

// Compared whole, without GoogleTest's line-by-line difference of two large texts.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were expected; the first difference at byte " << at;
}

TEST_F(CopyTest, OverwritesByteForByteThroughAnySpelling) {
    // Every byte value, in an order that is not a run; unsigned, for i * 7919
    // overflows an int.
    std::string bytes(300000, '\0');
    for (unsigned i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919u) % 256u);
    bytes.append("\r\n\0\x1a" "end", 8);
    WriteFile(In("ZELVOK.SYS"), bytes);

    ASSERT_TRUE(CopyFileA("c:\\CONFORMANCE\\zelvok.sys", "c:\\conformance\\dest\\old.sys", FALSE));
    EXPECT_TRUE(SameBytes(ReadFile(InDest("OLD.SYS")), bytes));  // the existing entry, now shorter
    EXPECT_TRUE(SameBytes(ReadFile(In("ZELVOK.SYS")), bytes));
    // A new file takes the spelling it was asked for; no temporary is left.
    ASSERT_TRUE(CopyFileA("ZELVOK.SYS", "C:\\conformance\\dest\\winnt\\Zelvok.sys", TRUE));
    EXPECT_EQ(Names(InDest("WINNT")), std::set<std::string>{"Zelvok.sys"});
    EXPECT_TRUE(SameBytes(ReadFile(InDest("WINNT\\Zelvok.sys")), bytes));
    EXPECT_EQ(Names(kDest), (std::set<std::string>{"OLD.SYS", "WINNT"}));

    // An empty file copies as an empty file.
    WriteFile(In("EMPTY"), "");
    ASSERT_TRUE(CopyFileA("EMPTY", InDest("OLD.SYS").c_str(), FALSE));
    EXPECT_EQ(ReadFile(InDest("OLD.SYS")), "");
}

TEST_F(CopyTest, KeepsTheReadOnlyAttributeWhichThenRefusesOverwriteAndDelete) {
    MakeReadOnly(In("ZELVOK.SYS"), true);
    ASSERT_TRUE(CopyFileA("ZELVOK.SYS", InDest("COPY.SYS").c_str(), FALSE));
    EXPECT_TRUE(IsReadOnly(InDest("COPY.SYS")));
    if (RunsHere(kReadOnlyRefusesCopies)) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CopyFileA("ZELVOK.SYS", InDest("COPY.SYS").c_str(), FALSE));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(DeleteFileA(InDest("COPY.SYS").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ReadFile(InDest("COPY.SYS")), "new driver");
}

struct MoveCase {
    std::string source;
    std::string destination;
    DWORD flags;
    DWORD error;
    Side side;
};

TEST_F(CopyTest, MoveFailuresReportTheWindowsErrorAndLeaveFilesAlone) {
    const DWORD replace = MOVEFILE_REPLACE_EXISTING;
    const MoveCase cases[] = {
        {"NOPE.SYS", InDest("NEW.SYS"), replace, ERROR_FILE_NOT_FOUND, Side::Both},
        {"NODIR\\ZELVOK.SYS", InDest("NEW.SYS"), replace, ERROR_PATH_NOT_FOUND, Side::Both},
        {"ZELVOK.SYS", InDest("NODIR\\ZELVOK.SYS"), replace, ERROR_PATH_NOT_FOUND, Side::Both},
        {"ZELVOK.SYS", InDest("OLD.SYS"), 0, ERROR_ALREADY_EXISTS, Side::Both},
        {"ZELVOK.SYS", "c:\\conformance\\dest\\old.sys", 0, ERROR_ALREADY_EXISTS, Side::Both},
        {"ZELVOK.SYS", InDest("WINNT"), 0, ERROR_ALREADY_EXISTS, Side::Both},
        {"ZELVOK.SYS", InDest("WINNT"), replace, ERROR_ACCESS_DENIED, Side::Both},
        {"ZELVOK.SYS", InDest("bad|name"), replace, ERROR_INVALID_NAME, Side::Both},
        {"bad|name", InDest("NEW.SYS"), replace, ERROR_INVALID_NAME, Side::Both},
    };
    for (const MoveCase& c : cases) {
        if (!RunsHere(c.side)) continue;
        SCOPED_TRACE(c.source + " -> " + c.destination + " flags " + std::to_string(c.flags));
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(MoveFileExA(c.source.c_str(), c.destination.c_str(), c.flags));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(ReadFile(In("ZELVOK.SYS")), "new driver");
    EXPECT_EQ(ReadFile(InDest("OLD.SYS")), "old driver, longer than the new one");
    EXPECT_EQ(Names(kDest), (std::set<std::string>{"OLD.SYS", "WINNT"}));
}

// Microsoft documents that MOVEFILE_REPLACE_EXISTING cannot be used with a
// folder, and Windows does not replace a read-only file (ERROR_ACCESS_DENIED
// for both), written through or not. Wine 8 replaces the file in every case.
TEST_F(CopyTest, MoveReplacesNoReadOnlyFileAndNoFileByAFolder) {
    for (DWORD flags : {DWORD{MOVEFILE_REPLACE_EXISTING}, DWORD{MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH}}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        WriteFile(In("ZELVOK.SYS"), "new driver");
        WriteFile(InDest("READONLY.SYS"), "kept");
        MakeReadOnly(InDest("READONLY.SYS"), true);
        SetLastError(ERROR_SUCCESS);
        const BOOL overReadOnly = MoveFileExA("ZELVOK.SYS", InDest("READONLY.SYS").c_str(), flags);
        if (kOnWindows) {
            EXPECT_TRUE(overReadOnly);
            EXPECT_EQ(ReadFile(InDest("READONLY.SYS")), "new driver");
        } else {
            EXPECT_FALSE(overReadOnly);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
            EXPECT_EQ(ReadFile(InDest("READONLY.SYS")), "kept");
            EXPECT_EQ(ReadFile(In("ZELVOK.SYS")), "new driver");
        }
        MakeReadOnly(InDest("READONLY.SYS"), false);
    }
    const BOOL folderOverFile = MoveFileExA(InDest("WINNT").c_str(), InDest("OLD.SYS").c_str(),
                                            MOVEFILE_REPLACE_EXISTING);
    const DWORD folderError = GetLastError();
    if (kOnWindows) {
        EXPECT_TRUE(folderOverFile);
        EXPECT_EQ(Names(kDest), (std::set<std::string>{"OLD.SYS", "READONLY.SYS"}));
    } else {
        EXPECT_FALSE(folderOverFile);
        EXPECT_EQ(folderError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(Names(kDest), (std::set<std::string>{"OLD.SYS", "READONLY.SYS", "WINNT"}));
    }
}

TEST_F(CopyTest, MoveRenamesWholeAndReplacesOnlyWhenAsked) {
    // A new name, in another folder of the drive.
    ASSERT_TRUE(MoveFileExA("ZELVOK.SYS", InDest("WINNT\\Zelvok.new").c_str(), 0)) << GetLastError();
    EXPECT_EQ(Names(In("")), (std::set<std::string>{"DEST"}));
    EXPECT_EQ(Names(InDest("WINNT")), std::set<std::string>{"Zelvok.new"});
    EXPECT_EQ(ReadFile(InDest("WINNT\\Zelvok.new")), "new driver");

    // Over an existing file, spelt otherwise: the file takes the other's place.
    ASSERT_TRUE(MoveFileExA("c:\\conformance\\DEST\\winnt\\ZELVOK.NEW", "c:\\conformance\\dest\\old.sys",
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        << GetLastError();
    EXPECT_EQ(Names(kDest), (std::set<std::string>{"OLD.SYS", "WINNT"}));
    EXPECT_EQ(ReadFile(InDest("OLD.SYS")), "new driver");
    EXPECT_EQ(Names(InDest("WINNT")), std::set<std::string>{});

    // A read-only file moves, and stays read-only.
    MakeReadOnly(InDest("OLD.SYS"), true);
    ASSERT_TRUE(MoveFileExA(InDest("OLD.SYS").c_str(), In("ZELVOK.SYS").c_str(), 0)) << GetLastError();
    EXPECT_TRUE(IsReadOnly(In("ZELVOK.SYS")));
    MakeReadOnly(In("ZELVOK.SYS"), false);

    // A folder moves with what it holds.
    WriteFile(InDest("WINNT\\INSIDE"), "inside");
    ASSERT_TRUE(MoveFileExA(InDest("WINNT").c_str(), In("WINDOWS").c_str(), MOVEFILE_REPLACE_EXISTING))
        << GetLastError();
    EXPECT_EQ(ReadFile(In("WINDOWS\\INSIDE")), "inside");
    EXPECT_EQ(Names(kDest), std::set<std::string>{});
}

struct PathCase {
    std::string path;
    BOOL result;
    DWORD error;  // when result is FALSE
    Side side;
};

TEST_F(CopyTest, CreateDirectory) {
    // A folder's path leaves room for a file name of 8.3 characters: 247 at most.
    const std::string prefix = InDest("");
    const std::string atLimit = prefix + std::string(MAX_PATH - 13 - prefix.size(), 'd');
    const std::string overLimit = atLimit + "d";
    ASSERT_EQ(atLimit.size(), 247u);
    const PathCase cases[] = {
        {InDest("Program Files"), TRUE, 0, Side::Both},
        {InDest("Program Files\\Quorvane\\"), TRUE, 0, Side::Both},
        {InDest("PROGRAM FILES"), FALSE, ERROR_ALREADY_EXISTS, Side::Both},
        {"c:\\conformance\\dest\\winnt", FALSE, ERROR_ALREADY_EXISTS, Side::Both},
        {InDest("OLD.SYS"), FALSE, ERROR_ALREADY_EXISTS, Side::Both},
        {"C:\\", FALSE, ERROR_ALREADY_EXISTS, Side::Both},
        {InDest("NODIR\\SUB"), FALSE, ERROR_PATH_NOT_FOUND, Side::Both},
        {InDest("OLD.SYS\\SUB"), FALSE, ERROR_PATH_NOT_FOUND, Side::Both},
        {InDest("a*b"), FALSE, ERROR_INVALID_NAME, Side::Both},
        {atLimit, TRUE, 0, Side::Both},
        // Microsoft documents the limit of 248 characters for CreateDirectoryA;
        // Wine does not keep it.
        {overLimit, FALSE, ERROR_FILENAME_EXCED_RANGE, Side::StandIn},
        {overLimit, TRUE, 0, Side::Windows},
    };
    SECURITY_ATTRIBUTES security = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    for (const PathCase& c : cases) {
        if (!RunsHere(c.side)) continue;
        SCOPED_TRACE(c.path);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateDirectoryA(c.path.c_str(), &security), c.result);
        if (!c.result) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    EXPECT_EQ(Names(InDest("Program Files")), std::set<std::string>{"Quorvane"});
    std::set<std::string> made = {"OLD.SYS", "Program Files", "WINNT", atLimit.substr(prefix.size())};
    if (kOnWindows) made.insert(overLimit.substr(prefix.size()));
    EXPECT_EQ(Names(kDest), made);
}

TEST_F(CopyTest, DeleteFile) {
    WriteFile(InDest("WINNT\\ZELVOK.SYS"), "x");
    const PathCase cases[] = {
        {"C:\\conformance\\Dest\\Winnt\\zelvok.sys", TRUE, 0, Side::Both},
        {"C:\\conformance\\Dest\\Winnt\\zelvok.sys", FALSE, ERROR_FILE_NOT_FOUND, Side::Both},
        {InDest("NODIR\\ZELVOK.SYS"), FALSE, ERROR_PATH_NOT_FOUND, Side::Both},
        {InDest("WINNT"), FALSE, ERROR_ACCESS_DENIED, Side::Both},
        {"C:\\", FALSE, ERROR_ACCESS_DENIED, Side::Both},
        {InDest("a?"), FALSE, ERROR_INVALID_NAME, Side::Both},
    };
    for (const PathCase& c : cases) {
        if (!RunsHere(c.side)) continue;
        SCOPED_TRACE(c.path);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(DeleteFileA(c.path.c_str()), c.result);
        if (!c.result) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    EXPECT_EQ(Names(InDest("WINNT")), std::set<std::string>{});
}

// The attribute as the setup sets and clears it, seen by GetFileAttributesA
// and in the file itself (on the stand-in, the host file's permissions), and
// carried to a copy. SetFileAttributesA keeps the archive attribute on Wine:
// only the read-only one is compared.
TEST_F(CopyTest, SetFileAttributesSetsAndClearsTheReadOnlyAttribute) {
    const std::string file = In("ZELVOK.SYS");
    auto readOnlySeen = [&file] {
        const DWORD attributes = GetFileAttributesA(file.c_str());
        EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_FALSE(attributes & FILE_ATTRIBUTE_DIRECTORY);
        return (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    };
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY)) << GetLastError();
    EXPECT_TRUE(readOnlySeen());
    EXPECT_TRUE(IsReadOnly(file));
    ASSERT_TRUE(CopyFileA(file.c_str(), InDest("COPY.SYS").c_str(), TRUE)) << GetLastError();
    EXPECT_TRUE(GetFileAttributesA(InDest("COPY.SYS").c_str()) & FILE_ATTRIBUTE_READONLY);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(DeleteFileA(file.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // Cleared as the setup clears it: the attributes read, less read-only.
    const DWORD rest = GetFileAttributesA(file.c_str()) & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), rest ? rest : FILE_ATTRIBUTE_NORMAL)) << GetLastError();
    EXPECT_FALSE(readOnlySeen());
    EXPECT_FALSE(IsReadOnly(file));
    // Set again on a file that has it, and cleared by FILE_ATTRIBUTE_NORMAL.
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(readOnlySeen());
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(readOnlySeen());
    EXPECT_TRUE(DeleteFileA(file.c_str())) << GetLastError();

    const PathCase cases[] = {
        {In("NOPE.SYS"), FALSE, ERROR_FILE_NOT_FOUND, Side::Both},
        {In("NODIR\\NOPE.SYS"), FALSE, ERROR_PATH_NOT_FOUND, Side::Both},
        {kDest, TRUE, 0, Side::Both},
    };
    for (const PathCase& c : cases) {
        if (!RunsHere(c.side)) continue;
        SCOPED_TRACE(c.path);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(SetFileAttributesA(c.path.c_str(), FILE_ATTRIBUTE_NORMAL), c.result);
        if (!c.result) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    EXPECT_TRUE(GetFileAttributesA(kDest.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    MakeReadOnly(InDest("COPY.SYS"), false);
}

// A file made by a program carries the archive attribute, as on Windows.
// SetFileAttributesA clears it on Windows; Wine keeps it: a read-only file is
// checked for its read-only attribute alone.
TEST_F(CopyTest, FileAttributesTellFilesFromFoldersAndNameWhatIsMissing) {
    WriteFile(InDest("READONLY.SYS"), "kept");
    MakeReadOnly(InDest("READONLY.SYS"), true);
    constexpr DWORD kAll = ~0u;
    const struct {
        std::string path;
        DWORD attributes;  // of those in mask
        DWORD mask;
        DWORD error;  // when attributes is INVALID_FILE_ATTRIBUTES
    } cases[] = {
        {InDest("OLD.SYS"), FILE_ATTRIBUTE_ARCHIVE, kAll, 0},
        {"c:\\CONFORMANCE\\dest\\old.sys", FILE_ATTRIBUTE_ARCHIVE, kAll, 0},
        {"ZELVOK.SYS", FILE_ATTRIBUTE_ARCHIVE, kAll, 0},  // through the current directory
        {InDest("READONLY.SYS"), FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY, 0},
        {InDest("WINNT"), FILE_ATTRIBUTE_DIRECTORY, kAll, 0},
        {InDest("NOPE.SYS"), INVALID_FILE_ATTRIBUTES, kAll, ERROR_FILE_NOT_FOUND},
        {InDest("NODIR\\OLD.SYS"), INVALID_FILE_ATTRIBUTES, kAll, ERROR_PATH_NOT_FOUND},
        {InDest("a?"), INVALID_FILE_ATTRIBUTES, kAll, ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        SetLastError(ERROR_SUCCESS);
        const DWORD attributes = GetFileAttributesA(c.path.c_str());
        EXPECT_EQ(attributes == INVALID_FILE_ATTRIBUTES ? attributes : attributes & c.mask, c.attributes);
        if (c.attributes == INVALID_FILE_ATTRIBUTES) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    MakeReadOnly(InDest("READONLY.SYS"), false);
}

// Path forms reach the same file, or fail with the error a real call gives.
TEST_F(CopyTest, PathFormsAndLengthLimits) {
    const std::string name(200, 'a');
    const std::string longDir = In(name);  // 14 + 1 + 200 = 215 characters
    ASSERT_TRUE(CreateDirectoryA(longDir.c_str(), nullptr));
    struct Case {
        std::string source;
        DWORD error;  // 0: the copy succeeds
        Side side;
    };
    const Case cases[] = {
        {"C:\\conformance\\ZELVOK.SYS", 0, Side::Both},
        {"C:/conformance/ZELVOK.SYS", 0, Side::Both},
        {"C:\\\\conformance\\\\ZELVOK.SYS", 0, Side::Both},
        {"\\conformance\\ZELVOK.SYS", 0, Side::Both},
        {"C:ZELVOK.SYS", 0, Side::Both},
        {".\\ZELVOK.SYS", 0, Side::Both},
        {"C:\\conformance\\.\\DEST\\..\\ZELVOK.SYS", 0, Side::Both},
        {"C:\\missing\\..\\conformance\\ZELVOK.SYS", 0, Side::Both},
        {"DEST\\..\\..\\..\\conformance\\ZELVOK.SYS", 0, Side::Both},
        {"C:\\conformance.\\ZELVOK.SYS. . ", 0, Side::Both},
        {"C:\\a<b", ERROR_INVALID_NAME, Side::Both},
        {"C:\\a>b", ERROR_INVALID_NAME, Side::Both},
        {"C:\\a\"b", ERROR_INVALID_NAME, Side::Both},
        {"C:\\a|b", ERROR_INVALID_NAME, Side::Both},
        {"C:\\a?b", ERROR_INVALID_NAME, Side::Both},
        {"C:\\*.sys", ERROR_INVALID_NAME, Side::Both},
        // A colon names a stream of the file before it: there is none. The
        // stand-in has no streams and refuses the name.
        {"C:\\a:b", ERROR_INVALID_NAME, Side::StandIn},
        {"C:\\a:b", ERROR_FILE_NOT_FOUND, Side::Windows},
        {"", ERROR_PATH_NOT_FOUND, Side::Both},
        {longDir + "\\" + std::string(43, 'b'), ERROR_FILE_NOT_FOUND, Side::Both},       // 259 characters
        // Microsoft documents MAX_PATH as the limit of CopyFileA's names; Wine
        // takes longer ones, up to the limit of the Unicode path it makes.
        {longDir + "\\" + std::string(44, 'b'), ERROR_FILENAME_EXCED_RANGE, Side::StandIn},  // 260
        {longDir + "\\" + std::string(44, 'b'), ERROR_FILE_NOT_FOUND, Side::Windows},
        {"C:\\" + std::string(100000, 'x'), ERROR_FILENAME_EXCED_RANGE, Side::StandIn},
        {"C:\\" + std::string(100000, 'x'), ERROR_INVALID_PARAMETER, Side::Windows},
    };
    for (const Case& c : cases) {
        if (!RunsHere(c.side)) continue;
        SCOPED_TRACE(c.source.substr(0, 80) + " (" + std::to_string(c.source.size()) + " characters)");
        SetLastError(ERROR_SUCCESS);
        const BOOL copied = CopyFileA(c.source.c_str(), InDest("COPY.SYS").c_str(), FALSE);
        EXPECT_EQ(copied, c.error == 0);
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        if (copied) {
            EXPECT_EQ(ReadFile(InDest("COPY.SYS")), "new driver");
        }
        DeleteFileA(InDest("COPY.SYS").c_str());
    }

    // The longest file name that fits, made and found again.
    const std::string longest = longDir + "\\" + std::string(43, 'c');
    ASSERT_EQ(longest.size(), static_cast<size_t>(MAX_PATH - 1));
    EXPECT_TRUE(CopyFileA("ZELVOK.SYS", longest.c_str(), FALSE)) << GetLastError();
    EXPECT_EQ(Names(longDir), std::set<std::string>{std::string(43, 'c')});
}

// A folder opens only for backup semantics, as a program opens one to ask
// for its rights on it without using them.
TEST_F(FilesTest, CreateFileOpensAFolderOnlyForBackupSemantics) {
    ASSERT_TRUE(CreateDirectoryA(In("FOLDER").c_str(), nullptr));
    const struct {
        std::string path;
        DWORD flags;
        DWORD error;  // 0: it opens
    } cases[] = {
        {In("FOLDER"), FILE_FLAG_BACKUP_SEMANTICS, 0},
        {"c:\\CONFORMANCE\\folder\\", FILE_FLAG_BACKUP_SEMANTICS, 0},
        {In("FOLDER"), 0, ERROR_ACCESS_DENIED},
        {In("NOPE"), FILE_FLAG_BACKUP_SEMANTICS, ERROR_FILE_NOT_FOUND},
        {In("NODIR\\FOLDER"), FILE_FLAG_BACKUP_SEMANTICS, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + (c.flags ? " with" : " without") + " FILE_FLAG_BACKUP_SEMANTICS");
        SetLastError(ERROR_SUCCESS);
        const HANDLE folder = CreateFileA(c.path.c_str(), FILE_ADD_FILE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, c.flags, nullptr);
        if (c.error) {
            EXPECT_EQ(folder, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        ASSERT_NE(folder, INVALID_HANDLE_VALUE) << "error " << GetLastError();
        EXPECT_TRUE(CloseHandle(folder));
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CloseHandle(folder));  // once only
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    EXPECT_EQ(Names(kFolder), std::set<std::string>{"FOLDER"});
}

// A 32-bit program on a 64-bit Windows that names the Windows directory's
// SYSTEM32 reaches its SysWOW64 (the file system redirector): a file copied
// there is found, read and deleted as SysWOW64's. SYSTEM32\DRIVERS goes to
// SysWOW64\drivers in the same way, a folder that Windows has and Wine's
// machines lack: not compared here.
TEST_F(FilesTest, System32OfA32BitProgramOnA64BitWindowsIsSysWow64) {
#ifndef _WIN32
    struct Posing {
        Posing() { standin::SetPosing(standin::kPose64BitWindows, true); }
        ~Posing() { standin::SetPosing(standin::kPose64BitWindows, false); }
    } posing;
#endif
    if (!RunsUnderWow64()) GTEST_SKIP() << "a 32-bit program on a 64-bit Windows only (Wine's 64-bit machines)";
    char windows[MAX_PATH] = "";
    const UINT length = GetWindowsDirectoryA(windows, sizeof windows);
    ASSERT_TRUE(length > 0 && length < sizeof windows);
#ifndef _WIN32
    // The stand-in's fresh machine is laid out as Windows NT 4.0's.
    ASSERT_TRUE(CreateDirectoryA((std::string(windows) + "\\SysWOW64").c_str(), nullptr));
#endif
    const std::string named = std::string(windows) + "\\SYSTEM32\\CONFORMANCE.TXT";
    const std::string reached = std::string(windows) + "\\SysWOW64\\CONFORMANCE.TXT";
    WriteFile(In("SOURCE.TXT"), "redirected");
    ASSERT_TRUE(CopyFileA(In("SOURCE.TXT").c_str(), named.c_str(), FALSE)) << "error " << GetLastError();
    EXPECT_NE(GetFileAttributesA(reached.c_str()), INVALID_FILE_ATTRIBUTES) << "error " << GetLastError();
    EXPECT_EQ(ReadFile(reached), "redirected");
    EXPECT_TRUE(DeleteFileA(reached.c_str())) << "error " << GetLastError();
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetFileAttributesA(named.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    DeleteFileA(named.c_str());
}

}  // namespace
