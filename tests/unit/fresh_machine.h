// A fresh simulated machine in a temporary folder for each in-process test:
// the diskette in A:\, which is the current directory.
#ifndef TESTS_UNIT_FRESH_MACHINE_H
#define TESTS_UNIT_FRESH_MACHINE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "standin.h"
#include "unit/test_files.h"

class FreshMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = MakeTemporaryFolder("fresh_machine").string();
        std::string error;
        ASSERT_TRUE(standin::CreateFreshMachine(folder_ + "/machine", PROJECT_SOURCE_DIR "/resources/diskette", &error))
            << error;
        standin::SetMachineRoot(folder_ + "/machine");
        standin::SetCurrentDirectory("A:\\");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Where a Windows path of the machine lies on the host.
    std::string Host(const char* windowsPath) {
        std::string host;
        DWORD error;
        EXPECT_TRUE(standin::ResolvePath(windowsPath, &host, &error)) << windowsPath;
        return host;
    }

    std::string folder_;
};

#endif  // TESTS_UNIT_FRESH_MACHINE_H
