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
    EXPECT_FALSE(MoveFileExA("C:\\link\\secret", "C:\\stolen", 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(MoveFileExA("C:\\OLD.SYS", "C:\\flink", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(MoveFileExA("C:\\OLD.SYS", "C:\\link\\planted", 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    EXPECT_EQ(Names(outside_), std::set<std::string>{"secret"});
    EXPECT_EQ(ReadFile(outside_ / "secret"), "host data");
    EXPECT_TRUE(fs::is_symlink(c_ / "flink"));
    EXPECT_FALSE(fs::exists(c_ / "stolen"));
    EXPECT_EQ(ReadFile(c_ / "OLD.SYS"), "old driver, longer than the new one");
}

// Each drive of the machine is a volume of its own, as A: and C: are on
// Windows; under Wine both lie on one Unix file system and a rename between
// them succeeds, so the conformance tests cannot ask this of Windows.
TEST_F(FilesTest, AFileMovesToAnotherDriveOnlyAsACopy) {
    EXPECT_FALSE(MoveFileExA("A:\\ZELVOK.SYS", "C:\\ZELVOK.SYS", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SAME_DEVICE));
    EXPECT_FALSE(MoveFileExA("A:\\ZELVOK.SYS", "C:\\OLD.SYS", MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(Names(a_), std::set<std::string>{"ZELVOK.SYS"});

    ASSERT_TRUE(MoveFileExA("A:\\ZELVOK.SYS", "C:\\OLD.SYS", MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadFile(c_ / "OLD.SYS"), "new driver");
    EXPECT_EQ(Names(a_), std::set<std::string>{});
    // A folder is no file to copy.
    EXPECT_FALSE(MoveFileExA("C:\\WINNT", "A:\\WINNT", MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SAME_DEVICE));
}

// The stand-in keeps no list of renames for the next start of the machine.
TEST_F(FilesTest, AMoveAtTheNextRestartIsRefused) {
    EXPECT_FALSE(MoveFileExA("C:\\OLD.SYS", "C:\\NEW.SYS", MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(MoveFileExA("C:\\OLD.SYS", nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Names(c_), (std::set<std::string>{"OLD.SYS", "WINNT"}));
}

// A copy cut short writes half of the file over the destination, as a copy
// stopped by a full disk leaves it, and says the disk is full.
TEST_F(FilesTest, ACopyCutShortLeavesHalfTheFileInTheDestination) {
    standin::SetFailing(standin::kCopyCutShort, true);
    const BOOL copied = CopyFileA("A:\\ZELVOK.SYS", "C:\\OLD.SYS", FALSE);
    const DWORD error = GetLastError();
    const BOOL copiedAnew = CopyFileA("A:\\ZELVOK.SYS", "C:\\NEW.SYS", FALSE);
    standin::SetFailing(standin::kCopyCutShort, false);
    EXPECT_FALSE(copied);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_FALSE(copiedAnew);
    EXPECT_EQ(ReadFile(c_ / "OLD.SYS"), "new d");
    EXPECT_EQ(ReadFile(c_ / "NEW.SYS"), "new d");
    // The checks before the copy still come first.
    standin::SetFailing(standin::kCopyCutShort, true);
    const BOOL missing = CopyFileA("A:\\NOPE.SYS", "C:\\OLD.SYS", FALSE);
    standin::SetFailing(standin::kCopyCutShort, false);
    EXPECT_FALSE(missing);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ReadFile(c_ / "OLD.SYS"), "new d");
}

}  // namespace
