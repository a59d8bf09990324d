// CopyFileA, CreateDirectoryA, DeleteFileA and GetFileAttributesA on the
// simulated drives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "standin.h"
#include "unit/test_files.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = MakeTemporaryFolder("files_test");
        c_ = root_ / "drives/C";
        a_ = root_ / "drives/A";
        fs::create_directories(c_ / "WINNT/SYSTEM32/DRIVERS");
        fs::create_directories(a_);
        WriteFile(a_ / "ZELVOK.SYS", "new driver");
        WriteFile(c_ / "OLD.SYS", "old driver, longer than the new one");
        standin::SetMachineRoot(root_.string());
        standin::SetCurrentDirectory("A:\\");
        SetLastError(ERROR_SUCCESS);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(c_ / "OLD.SYS", fs::perms::owner_write, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
        if (!outside_.empty()) fs::remove_all(outside_, ignored);
    }

    fs::path root_, c_, a_, outside_;
};

struct CopyCase {
    const char* source;
    const char* destination;
    BOOL failIfExists;
    DWORD error;
};

TEST_F(FilesTest, CopyFailuresReportTheWindowsErrorAndLeaveFilesAlone) {
    WriteFile(c_ / "READONLY.SYS", "kept");
    fs::permissions(c_ / "READONLY.SYS", fs::perms::owner_read, fs::perm_options::replace);

    const CopyCase cases[] = {
        {"A:\\NOPE.SYS", "C:\\NEW.SYS", FALSE, ERROR_FILE_NOT_FOUND},
        {"A:\\NODIR\\ZELVOK.SYS", "C:\\NEW.SYS", FALSE, ERROR_PATH_NOT_FOUND},
        {"A:\\ZELVOK.SYS\\X", "C:\\NEW.SYS", FALSE, ERROR_PATH_NOT_FOUND},
        {"C:\\WINNT", "C:\\NEW.SYS", FALSE, ERROR_ACCESS_DENIED},
        {"ZELVOK.SYS", "C:\\NODIR\\ZELVOK.SYS", FALSE, ERROR_PATH_NOT_FOUND},
        {"ZELVOK.SYS", "C:\\OLD.SYS", TRUE, ERROR_FILE_EXISTS},
        {"ZELVOK.SYS", "c:\\old.sys", TRUE, ERROR_FILE_EXISTS},
        {"ZELVOK.SYS", "C:\\WINNT\\SYSTEM32\\DRIVERS", FALSE, ERROR_ACCESS_DENIED},
        {"ZELVOK.SYS", "C:\\READONLY.SYS", FALSE, ERROR_ACCESS_DENIED},
        {"ZELVOK.SYS", "C:\\bad|name", FALSE, ERROR_INVALID_NAME},
        {"ZELVOK.SYS", "Q:\\ZELVOK.SYS", FALSE, ERROR_PATH_NOT_FOUND},
        {"C:\\OLD.SYS", "c:\\Old.Sys", FALSE, ERROR_SHARING_VIOLATION},
    };
    for (const CopyCase& c : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CopyFileA(c.source, c.destination, c.failIfExists)) << c.destination;
        EXPECT_EQ(GetLastError(), c.error) << c.source << " -> " << c.destination;
    }
    EXPECT_EQ(ReadFile(c_ / "OLD.SYS"), "old driver, longer than the new one");
    EXPECT_EQ(ReadFile(c_ / "READONLY.SYS"), "kept");
    EXPECT_EQ(Names(c_), (std::set<std::string>{"OLD.SYS", "READONLY.SYS", "WINNT"}));
    EXPECT_EQ(Names(c_ / "WINNT/SYSTEM32/DRIVERS"), std::set<std::string>{});
}

TEST_F(FilesTest, CopyOverwritesByteForByteThroughAnySpelling) {
    std::string bytes;
    for (unsigned i = 0; i < 300000; ++i) bytes += static_cast<char>((i * 7919u) % 256u);
    bytes.append(
        "\r\n\0\x1a"
        "end",
        8);
    WriteFile(a_ / "ZELVOK.SYS", bytes);

    ASSERT_TRUE(CopyFileA("a:\\zelvok.sys", "c:\\old.sys", FALSE));
    EXPECT_EQ(ReadFile(c_ / "OLD.SYS"), bytes);  // the existing entry, now shorter
    EXPECT_EQ(ReadFile(a_ / "ZELVOK.SYS"), bytes);
    // A new file takes the spelling it was asked for; no temporary is left.
    ASSERT_TRUE(CopyFileA("ZELVOK.SYS", "C:\\WINNT\\system32\\drivers\\Zelvok.sys", TRUE));
    EXPECT_EQ(Names(c_ / "WINNT/SYSTEM32/DRIVERS"), std::set<std::string>{"Zelvok.sys"});
    EXPECT_EQ(ReadFile(c_ / "WINNT/SYSTEM32/DRIVERS/Zelvok.sys"), bytes);
    EXPECT_EQ(Names(c_), (std::set<std::string>{"OLD.SYS", "WINNT"}));

    // An empty file copies as an empty file.
    WriteFile(a_ / "EMPTY", "");
    ASSERT_TRUE(CopyFileA("EMPTY", "C:\\OLD.SYS", FALSE));
    EXPECT_TRUE(fs::is_regular_file(c_ / "OLD.SYS"));
    EXPECT_EQ(fs::file_size(c_ / "OLD.SYS"), 0u);
}

TEST_F(FilesTest, CopyKeepsTheReadOnlyAttribute) {
    fs::permissions(a_ / "ZELVOK.SYS", fs::perms::owner_read | fs::perms::group_read,
                    fs::perm_options::replace);
    ASSERT_TRUE(CopyFileA("ZELVOK.SYS", "C:\\COPY.SYS", FALSE));
    EXPECT_EQ(fs::status(c_ / "COPY.SYS").permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_FALSE(CopyFileA("ZELVOK.SYS", "C:\\COPY.SYS", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileA("C:\\COPY.SYS"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(fs::exists(c_ / "COPY.SYS"));
    fs::permissions(c_ / "COPY.SYS", fs::perms::owner_write, fs::perm_options::add);
}

struct PathCase {
    const char* path;
    BOOL result;
    DWORD error;  // when result is FALSE
};

TEST_F(FilesTest, CreateDirectory) {
    const std::string atLimit = "C:\\" + std::string(MAX_PATH - 13 - 3, 'd');  // 247 characters
    const std::string overLimit = atLimit + "d";
    const PathCase cases[] = {
        {"C:\\Program Files", TRUE, 0},
        {"C:\\Program Files\\Quorvane\\", TRUE, 0},
        {"C:\\PROGRAM FILES", FALSE, ERROR_ALREADY_EXISTS},
        {"c:\\winnt", FALSE, ERROR_ALREADY_EXISTS},
        {"C:\\OLD.SYS", FALSE, ERROR_ALREADY_EXISTS},
        {"C:\\", FALSE, ERROR_ALREADY_EXISTS},
        {"C:\\NODIR\\SUB", FALSE, ERROR_PATH_NOT_FOUND},
        {"C:\\OLD.SYS\\SUB", FALSE, ERROR_PATH_NOT_FOUND},
        {"C:\\a*b", FALSE, ERROR_INVALID_NAME},
        {atLimit.c_str(), TRUE, 0},
        {overLimit.c_str(), FALSE, ERROR_FILENAME_EXCED_RANGE},
    };
    SECURITY_ATTRIBUTES security = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    for (const PathCase& c : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateDirectoryA(c.path, &security), c.result) << c.path;
        if (!c.result) {
            EXPECT_EQ(GetLastError(), c.error) << c.path;
        }
    }
    EXPECT_TRUE(fs::is_directory(c_ / "Program Files/Quorvane"));
    EXPECT_TRUE(fs::is_directory(c_ / atLimit.substr(3)));
    EXPECT_EQ(Names(c_),
              (std::set<std::string>{"OLD.SYS", "Program Files", "WINNT", atLimit.substr(3)}));
}

TEST_F(FilesTest, DeleteFile) {
    WriteFile(c_ / "WINNT/SYSTEM32/DRIVERS/ZELVOK.SYS", "x");
    const PathCase cases[] = {
        {"C:\\WINNT\\System32\\Drivers\\zelvok.sys", TRUE, 0},
        {"C:\\WINNT\\System32\\Drivers\\zelvok.sys", FALSE, ERROR_FILE_NOT_FOUND},
        {"C:\\NODIR\\ZELVOK.SYS", FALSE, ERROR_PATH_NOT_FOUND},
        {"C:\\WINNT", FALSE, ERROR_ACCESS_DENIED},
        {"C:\\", FALSE, ERROR_ACCESS_DENIED},
        {"C:\\a?", FALSE, ERROR_INVALID_NAME},
    };
    for (const PathCase& c : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(DeleteFileA(c.path), c.result) << c.path;
        if (!c.result) {
            EXPECT_EQ(GetLastError(), c.error) << c.path;
        }
    }
    EXPECT_FALSE(fs::exists(c_ / "WINNT/SYSTEM32/DRIVERS/ZELVOK.SYS"));
    EXPECT_TRUE(fs::is_directory(c_ / "WINNT"));
}

TEST_F(FilesTest, FileAttributesTellFilesFromFoldersAndNameWhatIsMissing) {
    WriteFile(c_ / "WINNT/SYSTEM32/DRIVERS/ZELVOK.SYS", "x");
    WriteFile(c_ / "READONLY.SYS", "kept");
    fs::permissions(c_ / "READONLY.SYS", fs::perms::owner_read, fs::perm_options::replace);
    fs::create_directory(c_ / "WINNT/SYSTEM32/DRIVERS/FOLDER.SYS");
    const struct {
        const char* path;
        DWORD attributes;
        DWORD error;  // when attributes is INVALID_FILE_ATTRIBUTES
    } cases[] = {
        {"C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS", FILE_ATTRIBUTE_NORMAL, 0},
        {"c:\\winnt\\system32\\drivers\\Zelvok.Sys", FILE_ATTRIBUTE_NORMAL, 0},
        {"ZELVOK.SYS", FILE_ATTRIBUTE_NORMAL, 0},  // A:\ZELVOK.SYS, through the current directory
        {"C:\\READONLY.SYS", FILE_ATTRIBUTE_READONLY, 0},
        {"C:\\WINNT\\SYSTEM32\\DRIVERS\\FOLDER.SYS", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"C:\\", FILE_ATTRIBUTE_DIRECTORY, 0},
        {"C:\\WINNT\\SYSTEM32\\DRIVERS\\NOPE.SYS", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {"C:\\NODIR\\ZELVOK.SYS", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"C:\\READONLY.SYS\\X", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"C:\\a?", INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetFileAttributesA(c.path), c.attributes) << c.path;
        if (c.attributes == INVALID_FILE_ATTRIBUTES) {
            EXPECT_EQ(GetLastError(), c.error) << c.path;
        }
    }
}

TEST_F(FilesTest, LinksLeadingOutOfTheMachineAreRefused) {
    char folder[] = "/tmp/files_outside.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    outside_ = folder;
    WriteFile(outside_ / "secret", "host data");
    fs::create_directory_symlink(outside_, c_ / "link");
    fs::create_symlink(outside_ / "secret", c_ / "flink");

    EXPECT_FALSE(CopyFileA("C:\\link\\secret", "C:\\stolen", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(CopyFileA("C:\\flink", "C:\\stolen", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(CopyFileA("A:\\ZELVOK.SYS", "C:\\flink", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(CopyFileA("A:\\ZELVOK.SYS", "C:\\link\\planted", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(CreateDirectoryA("C:\\LINK\\made", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileA("C:\\link\\secret"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileA("C:\\flink"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(GetFileAttributesA("C:\\link\\secret"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    EXPECT_EQ(Names(outside_), std::set<std::string>{"secret"});
    EXPECT_EQ(ReadFile(outside_ / "secret"), "host data");
    EXPECT_TRUE(fs::is_symlink(c_ / "flink"));
    EXPECT_FALSE(fs::exists(c_ / "stolen"));
}

}  // namespace
