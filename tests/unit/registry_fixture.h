// A fresh, empty machine folder for each registry test.
#ifndef TESTS_UNIT_REGISTRY_FIXTURE_H
#define TESTS_UNIT_REGISTRY_FIXTURE_H

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "standin.h"
#include "unit/test_files.h"

// The first lines of registry.reg as this version writes it.
inline const std::string kRegistryHeader = "\xef\xbb\xbfWindows Registry Editor Version 5.00\r\n\r\n";

class RegistryMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = MakeTemporaryFolder("registry_test").string();
        standin::SetMachineRoot(folder_);
    }

    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string RegistryPath() const { return folder_ + "/registry.reg"; }

    std::string ReadRegistryFile() const { return ReadFile(RegistryPath()); }

    void WriteRegistryFile(const std::string& text) const {
        std::ofstream out(RegistryPath(), std::ios::binary | std::ios::trunc);
        out << text;
    }

    std::string folder_;
};

#endif  // TESTS_UNIT_REGISTRY_FIXTURE_H
