// The process token's privileges and the restart requests of ExitWindowsEx.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "standin.h"
#include "unit/test_files.h"

namespace fs = std::filesystem;

namespace {

// Sets one privilege of the process token as a program would; returns the
// last error AdjustTokenPrivileges left, or ~0 if a call failed.
DWORD SetPrivilege(const char* name, bool enable) {
    // Starts at ~0, which no expected value in these tests equals, so a failed open, lookup or
    // adjust can't pass for an outcome of the adjustment.
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return ~0u;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    // Attributes 0 asks for the privilege to be disabled, not removed: the token still holds it
    // and a later call can enable it again.
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    DWORD result = ~0u;
    // AdjustTokenPrivileges returns TRUE even when the token lacks the privilege; only the last
    // error tells ERROR_SUCCESS from ERROR_NOT_ALL_ASSIGNED. It is read before CloseHandle, which
    // could replace it.
    if (LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid) &&
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr))
        result = GetLastError();
    CloseHandle(token);
    return result;
}

// Gives each test a new machine folder, the failure switch off and a token with its privileges
// disabled. Both the switch and the token outlive a test within one process, so they are reset
// here rather than trusted to the test before.
class ShutdownTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = MakeTemporaryFolder("shutdown_test");
        standin::SetMachineRoot(root_.string());
        standin::SetFailing("ExitWindowsEx", false);
        // The token is the process's: start each test with nothing enabled.
        HANDLE token = nullptr;
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
        // With TRUE for DisableAllPrivileges the new state is ignored, so a null pointer is
        // allowed. Privileges are disabled, not taken away, and SetPrivilege can enable them
        // afterwards.
        ASSERT_TRUE(AdjustTokenPrivileges(token, TRUE, nullptr, 0, nullptr, nullptr));
        ASSERT_TRUE(CloseHandle(token));
    }
    void TearDown() override {
        // TearDown runs even when an ASSERT ends the test early, so the switch can't stay on for
        // whatever runs next.
        standin::SetFailing("ExitWindowsEx", false);
        // The overload taking an error code doesn't throw: a folder that can't be removed doesn't
        // fail the test.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path root_;
};

TEST_F(ShutdownTest, RestartWithoutTheShutdownPrivilegeFails) {
    // Clears the last error, so that the code checked below must come from the refused call.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
    // The counts expected in these tests are totals, not differences, so each test relies on
    // starting with no request recorded.
    EXPECT_EQ(standin::RestartRequestCount(), 0);
    EXPECT_FALSE(fs::exists(root_ / "restart"));

    // Asking for a privilege the token does not hold enables nothing.
    EXPECT_EQ(SetPrivilege("SeTcbPrivilege", true), static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED));
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT, 0));

    // Enabled, then disabled again.
    EXPECT_EQ(SetPrivilege(SE_SHUTDOWN_NAME, true), static_cast<DWORD>(ERROR_SUCCESS));
    // ERROR_SUCCESS shows the token holds the privilege, so the refusal that follows is due to its
    // being disabled: held is not enough.
    EXPECT_EQ(SetPrivilege(SE_SHUTDOWN_NAME, false), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
    EXPECT_EQ(standin::RestartRequestCount(), 0);
}

TEST_F(ShutdownTest, EachRequestIsRecordedAfterThePrivilegeIsEnabled) {
    // Enabled through a handle that is closed at once: the token keeps it.
    ASSERT_EQ(SetPrivilege(SE_SHUTDOWN_NAME, true), static_cast<DWORD>(ERROR_SUCCESS));

    ASSERT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
    EXPECT_EQ(standin::RestartRequestCount(), 1);
    ASSERT_TRUE(ExitWindowsEx(EWX_SHUTDOWN | EWX_FORCE, 0));
    EXPECT_EQ(standin::RestartRequestCount(), 2);
    // EWX_REBOOT is 2; EWX_SHUTDOWN 1 with EWX_FORCE 4 gives 5. The file keeps one line per
    // request in the order made, so the second request must add to it, not replace it.
    EXPECT_EQ(ReadFile(root_ / "restart"), "reboot flags=0x2\nshutdown flags=0x5\n");
}

TEST_F(ShutdownTest, FailureSwitchMakesTheRequestFail) {
    // The privilege is enabled first, so that the refusal below can only come from the failure
    // switch.
    ASSERT_EQ(SetPrivilege(SE_SHUTDOWN_NAME, true), static_cast<DWORD>(ERROR_SUCCESS));
    standin::SetFailing("ExitWindowsEx", true);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT, 0));
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(standin::RestartRequestCount(), 0);

    standin::SetFailing("ExitWindowsEx", false);
    // Succeeds without enabling the privilege again, so the forced failure left the token as it
    // was. The count of 1 then shows that the failed request was not recorded.
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
    EXPECT_EQ(standin::RestartRequestCount(), 1);
}

TEST_F(ShutdownTest, LookupPrivilegeValue) {
    struct Case {
        const char* system;
        const char* name;
        DWORD luid;   // 0: the lookup fails
        DWORD error;  // when it fails
    };
    // The lower-case name must give the same 19 as the mixed-case one: the lookup ignores case.
    const Case cases[] = {
        {nullptr, "SeShutdownPrivilege", 19, 0},
        {"", "seshutdownprivilege", 19, 0},
        {nullptr, "SeLoadDriverPrivilege", 10, 0},
        {nullptr, "SeTcbPrivilege", 7, 0},
        {nullptr, "SeNoSuchPrivilege", 0, ERROR_NO_SUCH_PRIVILEGE},
        {nullptr, "", 0, ERROR_NO_SUCH_PRIVILEGE},
        {"\\\\OTHER", "SeShutdownPrivilege", 0, 1722},
    };
    for (const Case& c : cases) {
        // Filled with values a successful lookup must overwrite: no row expects 0xdead in LowPart,
        // and HighPart has to change from 7 to 0.
        LUID luid = {0xdead, 7};
        SetLastError(ERROR_SUCCESS);
        const BOOL found = LookupPrivilegeValueA(c.system, c.name, &luid);
        if (c.luid) {
            EXPECT_TRUE(found) << c.name;
            EXPECT_EQ(luid.LowPart, c.luid) << c.name;
            EXPECT_EQ(luid.HighPart, 0) << c.name;
        } else {
            EXPECT_FALSE(found) << c.name;
            EXPECT_EQ(GetLastError(), c.error) << c.name;
        }
    }
}

TEST_F(ShutdownTest, TokenHandles) {
    HANDLE token = nullptr;
    EXPECT_FALSE(OpenProcessToken(reinterpret_cast<HANDLE>(0x1234), TOKEN_QUERY, &token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // One request, to enable the shutdown privilege, serves all the adjustments below; they differ
    // only in the handle and in the room given for the previous state.
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    ASSERT_TRUE(LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid));

    // Without TOKEN_ADJUST_PRIVILEGES the token cannot be changed.
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(CloseHandle(token));
    EXPECT_FALSE(CloseHandle(token));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Uses the closed handle on purpose: the error is now ERROR_INVALID_HANDLE, where the open
    // handle without the right gave ERROR_ACCESS_DENIED.
    EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // The previous state tells what was changed, and only when it fits.
    ASSERT_TRUE(
        OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    TOKEN_PRIVILEGES previous = {};
    DWORD length = 0;
    // 4 bytes hold only the count, not the one entry after it, so the call must refuse, report the
    // full size in length and leave the privilege disabled.
    EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &privileges, 4, &previous, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(length, sizeof(TOKEN_PRIVILEGES));
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT, 0));  // nothing was changed

    ASSERT_TRUE(
        AdjustTokenPrivileges(token, FALSE, &privileges, sizeof previous, &previous, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(previous.PrivilegeCount, 1u);
    EXPECT_EQ(previous.Privileges[0].Luid.LowPart, privileges.Privileges[0].Luid.LowPart);
    EXPECT_EQ(previous.Privileges[0].Attributes, 0u);  // it was disabled
    EXPECT_TRUE(CloseHandle(token));
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
}

}  // namespace
