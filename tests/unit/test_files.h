// Temporary folders and whole-file reads and writes for the unit tests.
#ifndef TESTS_UNIT_TEST_FILES_H
#define TESTS_UNIT_TEST_FILES_H

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host_files.h"

// A new, empty folder under the system's temporary folder.
inline std::filesystem::path MakeTemporaryFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot make a temporary folder " << pattern;
    return pattern;
}

// The file's bytes; a file that cannot be read fails the test, and reads as "".
inline std::string ReadFile(const std::filesystem::path& path) {
    std::string bytes;
    if (!standin::ReadHostFile(path.string(), &bytes))
        ADD_FAILURE() << "cannot read " << path.string() << ": " << std::strerror(errno);
    return bytes;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

#endif  // TESTS_UNIT_TEST_FILES_H
