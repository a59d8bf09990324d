// The file calls on the simulated drives keep inside the machine's folder.
// What they answer, as Windows does, is checked by tests/conformance.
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
