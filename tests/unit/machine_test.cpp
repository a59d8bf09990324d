// A fresh simulated Windows NT 4.0 machine: its folders, diskette and registry file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <map>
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

TEST_F(MachineTest, RegistryFileHasTheShellFoldersSystemRootAndCodePage) {
    const fs::path machine = work_ / "machine";
    std::string error;
    ASSERT_TRUE(standin::CreateFreshMachine(machine.string(), diskette_.string(), &error)) << error;
    const std::string text = ReadFile(machine / "registry.reg");

    const std::string header = "\xef\xbb\xbfWindows Registry Editor Version 5.00\r\n\r\n";
    EXPECT_EQ(text.compare(0, header.size(), header), 0);
    EXPECT_NE(text.find("\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\Nls\\CodePage]\r\n"
                        "\"ACP\"=\"1252\"\r\n"),
              std::string::npos)
        << text;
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

// Every entry below a folder with its kind, permissions and bytes, and the
// folder's own inode: a machine "as it was" is the same in all of them.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    struct stat info;
    entries["."] = stat(folder.c_str(), &info) == 0 ? "inode " + std::to_string(info.st_ino) : "missing";
    std::error_code code;
    for (fs::recursive_directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
        const fs::file_status status = it->symlink_status();
        std::string& entry = entries[it->path().lexically_relative(folder).string()];
        entry = std::to_string(static_cast<int>(status.permissions())) + " ";
        entry += fs::is_directory(status) ? "folder" : ReadFile(it->path());
    }
    return entries;
}

TEST_F(MachineTest, StartingOverIsMadeBesideAndLeavesTheMachineAsItWasWhenItFails) {
    const fs::path machine = work_ / "machine";
    std::string error;
    ASSERT_TRUE(standin::CreateFreshMachine(machine.string(), diskette_.string(), &error)) << error;
    // A machine in use: a registry of its own, an installed file, a restart.
    WriteFile(machine / "registry.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Mine]\r\n\r\n");
    WriteFile(machine / "registry.journal", "a journal");
    WriteFile(machine / "restart", "reboot flags=0x2\n");
    WriteFile(machine / "drives/C/WINNT/SYSTEM32/DRIVERS/ZELVOK.SYS", "installed");
    const std::map<std::string, std::string> before = Snapshot(machine);
    WriteFile(work_ / "broken.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=hex:zz\r\n");
    WriteFile(machine / "../user.txt", "the user's");

    struct Case {
        const char* what;
        const char* failing;  // a stand-in failure switched on, or ""
        const char* exportFile;
        const char* said;
    };
    const Case cases[] = {
        {"a refused import", "", "broken.reg", "broken.reg: line 4: bad hex byte"},
        {"an export that is missing", "", "absent.reg", "absent.reg"},
        {"a build that fails", "write registry.reg", "", "cannot write registry.reg: No space left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standin::SetFailing(c.failing, true);
        standin::MachineOptions options;
        options.startOver = true;
        standin::ImportSummary summary;
        const bool made = *c.exportFile
                              ? standin::CreateImportedMachine(machine.string(), diskette_.string(),
                                                               (work_ / c.exportFile).string(), &summary, &error,
                                                               options)
                              : standin::CreateFreshMachine(machine.string(), diskette_.string(), &error, options);
        standin::SetFailing(c.failing, false);
        EXPECT_FALSE(made);
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        EXPECT_EQ(Snapshot(machine), before);
        // Nothing is left beside it.
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(work_)) beside.push_back(entry.path().filename().string());
        std::sort(beside.begin(), beside.end());
        EXPECT_EQ(beside, (std::vector<std::string>{"broken.reg", "diskette", "machine", "user.txt"}));
    }

    // A start over that succeeds replaces it whole, also where a folder
    // cannot be exchanged with another in one step; nothing else is touched.
    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "exchanged" : "renamed");
        standin::SetFailing("RENAME_EXCHANGE", !exchange);
        standin::MachineOptions options;
        options.startOver = true;
        std::string leftBehind;
        options.leftBehind = &leftBehind;
        const bool made = standin::CreateFreshMachine(machine.string(), diskette_.string(), &error, options);
        standin::SetFailing("RENAME_EXCHANGE", false);
        ASSERT_TRUE(made) << error;
        EXPECT_EQ(leftBehind, "");
        EXPECT_FALSE(fs::exists(machine / "restart"));
        EXPECT_FALSE(fs::exists(machine / "drives/C/WINNT/SYSTEM32/DRIVERS/ZELVOK.SYS"));
        EXPECT_NE(ReadFile(machine / "registry.reg").find("SystemRoot"), std::string::npos);
        EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 4);
        EXPECT_EQ(ReadFile(work_ / "user.txt"), "the user's");
        WriteFile(machine / "restart", "reboot flags=0x2\n");
    }
}

}  // namespace

namespace {

// A tree that holds the folder it is copied into (as through a bind mount,
// which the checks before the copy cannot see) is refused where the copy
// meets that folder, not copied into itself level after level.
TEST_F(MachineTest, ATreeIsNotCopiedIntoAFolderItHolds) {
    const fs::path tree = work_ / "tree";
    fs::create_directories(tree / "a/drive");
    WriteFile(tree / "a/file.txt", "mine");
    const standin::Descriptor target(open((tree / "a/drive").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(target.valid());
    standin::TreeCounts counts;
    std::string error;
    EXPECT_FALSE(standin::CopyTree(tree.string(), target.get(), &counts, &error));
    EXPECT_NE(error.find("the tree holds the machine's folder"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(tree / "a/drive/a/drive/a"));
}

}  // namespace
