// A fresh simulated Windows NT 4.0 machine: its folders, diskette and registry file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "standin.h"
#include "unit/test_files.h"

namespace fs = std::filesystem;

namespace {

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = MakeTemporaryFolder("machine_test");
        diskette_ = work_ / "diskette";
        fs::create_directories(diskette_);
        driver_ = std::string("MZ\0\x90\r\n\x1a\xff", 8) + std::string(5000, '\n');
        WriteFile(diskette_ / "ZELVOK.SYS", driver_);
        WriteFile(diskette_ / "SETPAD.EXE", "setpad");
    }
    void TearDown() override {
        standin::SetCurrentDirectory("A:\\");
        std::error_code ignored;
        fs::remove_all(work_, ignored);
    }

    fs::path work_, diskette_;
    std::string driver_;
};

TEST_F(MachineTest, FreshMachineHasTheWindowsFoldersAndTheDiskette) {
    const fs::path machine = work_ / "machine";
    std::string error;
    ASSERT_TRUE(standin::CreateFreshMachine(machine.string(), diskette_.string(), &error)) << error;

    EXPECT_TRUE(fs::is_directory(machine / "drives/C/WINNT/SYSTEM32/DRIVERS"));
    EXPECT_TRUE(
        fs::is_directory(machine / "drives/C/WINNT/Profiles/All Users/Start Menu/Programs"));
    EXPECT_EQ(ReadFile(machine / "drives/A/ZELVOK.SYS"), driver_);
    EXPECT_EQ(ReadFile(machine / "drives/A/SETPAD.EXE"), "setpad");
    EXPECT_FALSE(fs::exists(machine / "restart"));

    // The folders are reachable through the machine's own paths.
    standin::SetMachineRoot(machine.string());
    std::string host;
    DWORD code = 0;
    ASSERT_TRUE(standin::ResolvePath(standin::kFreshCommonPrograms, &host, &code));
    EXPECT_TRUE(fs::is_directory(host));
    ASSERT_TRUE(standin::ResolvePath("C:\\winnt\\system32\\drivers", &host, &code));
    EXPECT_EQ(fs::path(host), machine / "drives/C/WINNT/SYSTEM32/DRIVERS");
}

TEST_F(MachineTest, RegistryFileIsRegedit4WithTheShellFoldersAndSystemRoot) {
    const fs::path machine = work_ / "machine";
    std::string error;
    ASSERT_TRUE(standin::CreateFreshMachine(machine.string(), diskette_.string(), &error)) << error;
    const std::string text = ReadFile(machine / "registry.reg");

    EXPECT_EQ(text.compare(0, 12, "REGEDIT4\r\n\r\n"), 0);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
        }
    }
    EXPECT_NE(text.find("\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
                        "Explorer\\Shell Folders]\r\n"
                        "\"Common Programs\"=\"C:\\\\WINNT\\\\Profiles\\\\All Users\\\\Start Menu"
                        "\\\\Programs\"\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]"
                        "\r\n\"SystemRoot\"=\"C:\\\\WINNT\"\r\n"),
              std::string::npos)
        << text;
}

TEST_F(MachineTest, EmptyExistingFolderIsAccepted) {
    const fs::path machine = work_ / "empty";
    fs::create_directory(machine);
    std::string error;
    EXPECT_TRUE(standin::CreateFreshMachine(machine.string(), diskette_.string(), &error)) << error;
    EXPECT_TRUE(fs::is_regular_file(machine / "registry.reg"));
}

TEST_F(MachineTest, RefusesUnusableFoldersAndLeavesThemAsFound) {
    const fs::path used = work_ / "used";
    fs::create_directory(used);
    WriteFile(used / "keep.txt", "mine");
    const fs::path file = work_ / "file";
    WriteFile(file, "not a folder");

    struct Case {
        fs::path machine;
        fs::path diskette;
    };
    const Case cases[] = {
        {used, diskette_},
        {file, diskette_},
        {work_ / "fresh", work_ / "no-diskette"},
        {work_ / "fresh", diskette_ / "ZELVOK.SYS"},
        {fs::path(), diskette_},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(standin::CreateFreshMachine(c.machine.string(), c.diskette.string(), &error))
            << c.machine;
        EXPECT_FALSE(error.empty()) << c.machine;
    }
    EXPECT_EQ(ReadFile(used / "keep.txt"), "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(used), fs::directory_iterator()), 1);
    EXPECT_EQ(ReadFile(file), "not a folder");
    EXPECT_FALSE(fs::exists(work_ / "fresh"));
}

}  // namespace
