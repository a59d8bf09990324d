// What the conformance tests share. Each test source is compiled twice: for
// the stand-in on the host, and as a Windows program run under Wine, so that
// what the stand-in claims about a Win32 call is checked against the real one.
//
// A test works in a registry key and a folder of its own, both fresh:
//   HKLM\Software\Conformance    ConformanceTest::Key()
//   C:\conformance               ConformanceTest::kFolder, the current directory
// A case that makes sense on one side only says so where it stands, with a
// reason: ONLY_ON_STAND_IN for the rest of a test, a Side for a case of a
// table, kOnWindows for one expectation.
#ifndef TESTS_CONFORMANCE_CONFORMANCE_H
#define TESTS_CONFORMANCE_CONFORMANCE_H

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#ifdef _WIN32
inline constexpr bool kOnWindows = true;
#else
inline constexpr bool kOnWindows = false;
#endif

// Skips the rest of a test on Windows, saying why.
#define ONLY_ON_STAND_IN(reason) \
    if (kOnWindows) GTEST_SKIP() << "stand-in only: " << reason

// For a case in a table: true on the side it is for.
enum class Side { Both, Windows, StandIn };
inline bool RunsHere(Side side) {
    return side == Side::Both || (side == Side::Windows) == kOnWindows;
}

// Wine run by root writes files whatever their read-only attribute.
// tests/wine/run-conformance says so in the environment.
bool WineRunsAsRoot();

// A 32-bit program on a 64-bit Windows, under WoW64: on the stand-in while
// it poses so (kPose64BitWindows), under Wine on a 64-bit machine, which
// tests/wine/run-conformance says in the environment, for this program when
// it is a 32-bit one. Known from outside the calls the tests look at.
bool RunsUnderWow64();

class ConformanceTest : public ::testing::Test {
public:
    static constexpr const char* kFolder = "C:\\conformance";
    static constexpr const char* kKeyPath = "Software\\Conformance";

protected:
    void SetUp() override;
    void TearDown() override;

    // HKLM\Software\Conformance, opened with all access.
    HKEY Key() const { return key_; }

    // The host path of a Windows path of the test machine.
    std::filesystem::path Host(const std::string& windowsPath) const;

    std::string ReadFile(const std::string& windowsPath) const;
    void WriteFile(const std::string& windowsPath, const std::string& bytes) const;
    // The names a folder holds, as they are spelt there.
    std::set<std::string> Names(const std::string& windowsPath) const;
    void MakeReadOnly(const std::string& windowsPath, bool readOnly) const;
    bool IsReadOnly(const std::string& windowsPath) const;

private:
    std::filesystem::path machine_;  // the stand-in's machine folder
    HKEY key_ = nullptr;
};

#endif  // TESTS_CONFORMANCE_CONFORMANCE_H
