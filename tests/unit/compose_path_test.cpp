// The diskette's files are found beside the program, whatever its folder; a
// program's path that cannot be read, or is cut short, gives no path rather
// than one in another folder.
#include "shell/compose_path.h"
#include "standin.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SourcePathTest : public ::testing::Test {
protected:
    void TearDown() override {
        standin::SetProgramPath(standin::kDefaultProgramPath);
        standin::SetFailing("GetModuleFileNameA", false);
    }

    // The composed path, or "refused" when ComposeSourcePath fails, and then
    // with what it left in the buffer when that is not empty.
    static std::string SourcePath(const char* file) {
        char path[PATH_BUFFER_SIZE] = "left over";
        if (ComposeSourcePath(path, file)) return path;
        return path[0] ? std::string("refused, leaving ") + path : "refused";
    }
};

TEST_F(SourcePathTest, TheFolderOfTheProgramWithItsBackslash) {
    // A folder whose path and a 10-character file name fill the buffer but
    // for its NUL; one character more does not fit.
    const std::string fills = "C:\\" + std::string(PATH_BUFFER_SIZE - 1 - 3 - 1 - 10, 'F') + "\\";
    const std::string overfills = "C:\\" + std::string(PATH_BUFFER_SIZE - 3 - 1 - 10, 'F') + "\\";
    struct Case {
        std::string program;
        std::string expected;
    } cases[] = {
        {"A:\\SETUP.EXE", "A:\\ZELVOK.SYS"},
        {"D:\\QUORVANE\\DISK1\\SETUP.EXE", "D:\\QUORVANE\\DISK1\\ZELVOK.SYS"},
        {"\\\\SERVER\\SHARE\\SETUP.EXE", "\\\\SERVER\\SHARE\\ZELVOK.SYS"},
        {fills + "SETUP.EXE", fills + "ZELVOK.SYS"},
        {overfills + "SETUP.EXE", "refused"},
        // A program's path of 255 characters is read whole; one of 256 is
        // cut short by the call, and what is left must not pass for it.
        {"C:\\Q\\" + std::string(PATH_BUFFER_SIZE - 1 - 5, 'P'), "C:\\Q\\ZELVOK.SYS"},
        {"C:\\Q\\" + std::string(PATH_BUFFER_SIZE - 5, 'P'), "refused"},
    };
    for (const Case& c : cases) {
        standin::SetProgramPath(c.program);
        EXPECT_EQ(SourcePath("ZELVOK.SYS"), c.expected) << c.program;
    }
}

TEST_F(SourcePathTest, AProgramPathThatCannotBeReadGivesNone) {
    standin::SetFailing("GetModuleFileNameA", true);
    EXPECT_EQ(SourcePath("ZELVOK.SYS"), "refused");
}

}  // namespace
