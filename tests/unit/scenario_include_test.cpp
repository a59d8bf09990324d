// The include step of the scenario files, as both runners read it: the steps
// of the included file in its place, each with its file and line, and a
// clear error for a file that cannot be read, that is being read already or
// that holds no step.
#include "scenario.h"
#include "unit/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ScenarioIncludeTest : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = MakeTemporaryFolder("scenario_include_test");
        fs::create_directories(work_ / "include" / "deeper");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(work_, ignored);
    }

    // Reads main.scn after writing the files given, relative to the work folder.
    bool Read(const std::vector<std::pair<std::string, std::string>>& files, std::vector<Step>* steps,
              std::string* error) {
        for (const auto& [name, text] : files) WriteFile(work_ / name, text);
        return ReadScenario((work_ / "main.scn").string(), steps, error);
    }

    fs::path work_;
};

TEST_F(ScenarioIncludeTest, IncludedStepsStandInPlaceWithTheirFileAndLine) {
    std::vector<Step> steps;
    std::string error;
    ASSERT_TRUE(Read({{"main.scn", "run\n# the pages\ninclude include/pages.scn\nexit 0\n"},
                      {"include/pages.scn", "page IDD_WELCOME\ninclude deeper/next.scn\n\npage IDD_PORT\n"},
                      {"include/deeper/next.scn", "click IDC_NEXT\n"}},
                     &steps, &error))
        << error;
    std::vector<std::string> seen;
    for (const Step& step : steps) seen.push_back(step.where + " " + step.text);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "1 run",
                        "3: include/pages.scn:1 page IDD_WELCOME",
                        "3: include/pages.scn:2: deeper/next.scn:1 click IDC_NEXT",
                        "3: include/pages.scn:4 page IDD_PORT",
                        "4 exit 0",
                    }));
    EXPECT_EQ(steps[2].line, 1);
}

TEST_F(ScenarioIncludeTest, AMissingFileACycleOrAFileWithoutStepsIsAnErrorThatSaysWhere) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> files;
        std::string error;  // how the error begins
    };
    const Case cases[] = {
        {"missing file", {{"main.scn", "run\ninclude include/none.scn\n"}},
         "line 2: include include/none.scn: cannot read "},
        {"itself", {{"main.scn", "include main.scn\n"}},
         "line 1: include main.scn: an include cycle, that file is being read already"},
        {"round two files",
         {{"main.scn", "run\ninclude include/a.scn\n"}, {"include/a.scn", "\ninclude ../main.scn\n"}},
         "line 2: include/a.scn:2: include ../main.scn: an include cycle"},
        {"no file named", {{"main.scn", "include\n"}}, "line 1: include takes a file"},
        {"a fault inside", {{"main.scn", "include include/a.scn\n"}, {"include/a.scn", "text 1 \"open\n"}},
         "line 1: include/a.scn:1: "},
        {"an empty file", {{"main.scn", "run\ninclude include/a.scn\n"}, {"include/a.scn", ""}},
         "line 2: include include/a.scn: holds no step"},
        {"comments and blank lines only",
         {{"main.scn", "run\ninclude include/a.scn\n"}, {"include/a.scn", "# what it would check\n\n  # \n"}},
         "line 2: include include/a.scn: holds no step, only blank lines and comments"},
        {"one holding no step, deeper",
         {{"main.scn", "include include/a.scn\n"}, {"include/a.scn", "\ninclude deeper/b.scn\n"},
          {"include/deeper/b.scn", "# nothing\n"}},
         "line 1: include/a.scn:2: include deeper/b.scn: holds no step"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<Step> steps;
        std::string error;
        EXPECT_FALSE(Read(c.files, &steps, &error));
        EXPECT_EQ(error.compare(0, c.error.size(), c.error), 0) << error;
        fs::remove(work_ / "include" / "a.scn");
    }
}

}  // namespace
