// Windows paths of the simulated machine and the host paths they map to.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "standin.h"
#include "unit/test_files.h"

namespace fs = std::filesystem;

namespace {

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = MakeTemporaryFolder("paths_test");
        // Host spellings differ in case from what the tests ask for.
        fs::create_directories(root_ / "drives/C/WINNT/System32");
        fs::create_directories(root_ / "drives/C/Program Files");
        fs::create_directories(root_ / "drives/A");
        std::ofstream(root_ / "drives/A/SETUP.EXE") << "MZ";
        standin::SetMachineRoot(root_.string());
        standin::SetCurrentDirectory("C:\\WINNT");
    }
    void TearDown() override {
        standin::SetCurrentDirectory("A:\\");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        if (!outside_.empty()) fs::remove_all(outside_, ignored);
    }

    // The host path relative to the machine's folder, or "error N".
    std::string Resolve(const char* windowsPath) {
        std::string host;
        DWORD error = 0;
        if (!standin::ResolvePath(windowsPath, &host, &error))
            return "error " + std::to_string(error);
        const std::string prefix = root_.string() + "/";
        if (host.compare(0, prefix.size(), prefix) != 0) return "outside: " + host;
        return host.substr(prefix.size());
    }

    fs::path MakeOutsideFolder() {
        char folder[] = "/tmp/paths_outside.XXXXXX";
        if (!mkdtemp(folder)) return {};
        outside_ = folder;
        std::ofstream(outside_ / "secret") << "host data";
        return outside_;
    }

    fs::path root_;
    fs::path outside_;
};

struct Case {
    const char* windowsPath;
    std::string expected;
};

TEST_F(PathsTest, FormsResolveAgainstDrivesAndCurrentDirectory) {
    const Case cases[] = {
        {"C:\\WINNT\\System32", "drives/C/WINNT/System32"},
        {"C:\\", "drives/C"},
        {"C:/WINNT/System32/", "drives/C/WINNT/System32"},
        {"C:\\\\WINNT\\\\System32", "drives/C/WINNT/System32"},
        {"\\Program Files", "drives/C/Program Files"},
        {"System32\\x.dll", "drives/C/WINNT/System32/x.dll"},
        {"C:", "drives/C/WINNT"},
        {"C:System32", "drives/C/WINNT/System32"},
        {"A:setup.exe", "drives/A/SETUP.EXE"},  // other drive: from its root
        {"C:\\.\\WINNT\\.\\System32", "drives/C/WINNT/System32"},
        {"C:\\missing\\..\\WINNT", "drives/C/WINNT"},
        {"C:\\WINNT\\System32\\..\\Fonts", "drives/C/WINNT/Fonts"},
        {"..\\Program Files", "drives/C/Program Files"},
        {"C:\\WINNT.\\System32. . ", "drives/C/WINNT/System32"},
        {"C:\\WINNT\\...\\System32", "drives/C/WINNT/System32"},
    };
    for (const Case& c : cases) EXPECT_EQ(Resolve(c.windowsPath), c.expected) << c.windowsPath;
}

TEST_F(PathsTest, NamesMatchWithoutCaseAndNewNamesKeepTheirSpelling) {
    fs::create_directories(root_ / "drives/C/DATA");
    fs::create_directories(root_ / "drives/C/Data");
    const Case cases[] = {
        {"c:\\winnt\\SYSTEM32", "drives/C/WINNT/System32"},
        {"a:\\Setup.Exe", "drives/A/SETUP.EXE"},
        {"C:\\winnt\\System32\\Drivers\\Zelvok.sys", "drives/C/WINNT/System32/Drivers/Zelvok.sys"},
        {"C:\\Data", "drives/C/Data"},  // the exact spelling wins
        {"C:\\data", "drives/C/DATA"},  // else the first in name order
    };
    for (const Case& c : cases) EXPECT_EQ(Resolve(c.windowsPath), c.expected) << c.windowsPath;
}

TEST_F(PathsTest, DotDotNeverClimbsAboveTheDriveRoot) {
    const Case cases[] = {
        {"C:\\..\\..\\etc\\passwd", "drives/C/etc/passwd"},
        {"\\..\\x", "drives/C/x"},
        {"..\\..\\..\\..\\x", "drives/C/x"},
        {"C:..\\..\\..", "drives/C"},
        {"A:\\..\\C\\WINNT", "drives/A/C/WINNT"},
        {"C:/../../../tmp", "drives/C/tmp"},
    };
    for (const Case& c : cases) EXPECT_EQ(Resolve(c.windowsPath), c.expected) << c.windowsPath;
}

TEST_F(PathsTest, RefusedPathsGiveTheWindowsError) {
    const std::string invalid = "error " + std::to_string(ERROR_INVALID_NAME);
    const std::string notFound = "error " + std::to_string(ERROR_PATH_NOT_FOUND);
    const Case cases[] = {
        {"C:\\a<b", invalid},
        {"C:\\a>b", invalid},
        {"C:\\a:b", invalid},
        {"C:\\a\"b", invalid},
        {"C:\\a|b", invalid},
        {"C:\\a?b", invalid},
        {"C:\\*.sys", invalid},
        {"C:\\a\tb", invalid},
        {"C:\\a\x01\\b", invalid},
        {"1:\\x", invalid},
        {"\\\\?\\C:\\x", invalid},
        {"\\\\.\\COM1", invalid},
        {"C:\\WINNT\\NUL", invalid},
        {"C:\\con.txt", invalid},
        {"lpt1", invalid},
        {"\\\\server\\share\\x", "error 53"},
        {"//server/share/x", "error 53"},
        {"Q:\\x", "error " + std::to_string(ERROR_FILE_NOT_FOUND)},  // no such drive, as Wine says
        {"", notFound},
    };
    for (const Case& c : cases) EXPECT_EQ(Resolve(c.windowsPath), c.expected) << c.windowsPath;

    std::string host = "unchanged";
    DWORD error = 0;
    EXPECT_FALSE(standin::ResolvePath(nullptr, &host, &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(host, "unchanged");
}

TEST_F(PathsTest, PathsLongerThanTheAnsiLimitAreRefused) {
    const std::string tooLong = "error " + std::to_string(ERROR_FILENAME_EXCED_RANGE);
    const std::string name(200, 'a');
    const std::string longest = "C:\\" + name + "\\" + std::string(55, 'b');  // 259 characters
    const std::string oneMore = longest + "b";
    EXPECT_EQ(Resolve(longest.c_str()), "drives/C/" + name + "/" + std::string(55, 'b'));
    EXPECT_EQ(Resolve(oneMore.c_str()), tooLong);
    // One name is at most 255 characters.
    EXPECT_EQ(Resolve(("C:\\" + std::string(255, 'n')).c_str()),
              "drives/C/" + std::string(255, 'n'));
    EXPECT_EQ(Resolve(("C:\\" + std::string(256, 'n')).c_str()),
              "error " + std::to_string(ERROR_INVALID_NAME));

    // Short text, long once the current directory "C:\WINNT" is applied.
    const std::string relative = std::string(200, 'r') + "\\" + std::string(50, 's');
    EXPECT_EQ(Resolve(relative.c_str()), tooLong);  // 8 + 1 + 251 = 260
    EXPECT_EQ(Resolve(relative.substr(1).c_str()),
              "drives/C/WINNT/" + std::string(199, 'r') + "/" + std::string(50, 's'));

    // Far longer than any buffer; never read past the limit.
    const std::string huge = "C:\\" + std::string(100000, 'x');
    EXPECT_EQ(Resolve(huge.c_str()), tooLong);
}

TEST_F(PathsTest, SymbolicLinksInsideTheMachineAreNotFollowed) {
    const fs::path outside = MakeOutsideFolder();
    ASSERT_FALSE(outside.empty());
    fs::create_directory_symlink(outside, root_ / "drives/C/link");
    fs::create_symlink(outside / "secret", root_ / "drives/C/WINNT/flink");
    fs::create_directory_symlink(outside, root_ / "drives/D");

    const std::string denied = "error " + std::to_string(ERROR_ACCESS_DENIED);
    const Case cases[] = {
        {"C:\\link\\secret", denied},
        {"C:\\LINK\\secret", denied},
        {"C:\\link", denied},
        {"C:\\link\\..\\WINNT", "drives/C/WINNT"},  // '..' is textual, the link is never entered
        {"C:\\WINNT\\flink", denied},
        {"flink", denied},
        {"D:\\secret", denied},
    };
    for (const Case& c : cases) EXPECT_EQ(Resolve(c.windowsPath), c.expected) << c.windowsPath;
}

}  // namespace
