// The install page in process, on a fresh simulated machine: what starts its
// work.
#include "install/install_page.h"
#include "registry/driver_registry.h"
#include "registry/driver_settings.h"
#include "resource.h"
#include "standin.h"
#include "unit/fresh_machine.h"
#include "unit/scripted_front_end.h"
#include "unit/test_files.h"
#include "window_system.h"
#include "wizard/wizard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// A timer of another's on the page's window, falling due before the page's
// own 200 ms timer.
constexpr UINT_PTR kOtherTimer = 7;
constexpr UINT kOtherPeriod = 10;

struct AfterOtherTick {
    int ticks = 0;
    bool rebootEnabled = false;
    bool statusVisible = false;
};
AfterOtherTick g_afterOtherTick;

INT_PTR CALLBACK InstallPageWithAnotherTimer(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) SetTimer(page, kOtherTimer, kOtherPeriod, nullptr);
    INT_PTR result = InstallPage(page, message, wParam, lParam);
    if (message == WM_TIMER && wParam == kOtherTimer) {
        ++g_afterOtherTick.ticks;
        g_afterOtherTick.rebootEnabled = IsWindowEnabled(GetDlgItem(page, IDC_REBOOT));
        g_afterOtherTick.statusVisible = IsWindowVisible(GetDlgItem(page, IDC_INSTALL_STATUS));
        KillTimer(page, kOtherTimer);
    }
    return result;
}

// The install page as it is when the session ends right after it opened,
// before its first tick: the hidden window has heard WM_ENDSESSION.
INT_PTR CALLBACK InstallPageAtTheSessionsEnd(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = InstallPage(page, message, wParam, lParam);
    if (message == WM_INITDIALOG) EndSession();
    return result;
}

bool KeyExists(const char* key) {
    HKEY handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

class InstallPageTest : public FreshMachineTest {
protected:
    void SetUp() override {
        FreshMachineTest::SetUp();
        if (HasFatalFailure()) return;
        standin::ResetWindowSystem();
        g_afterOtherTick = AfterOtherTick();
    }
    void TearDown() override {
        standin::ResetWindowSystem();
        FreshMachineTest::TearDown();
    }
};

TEST_F(InstallPageTest, AnotherTimersTickDoesNotStartTheWork) {
    RegisterDriverService();
    LoadOrCreateParameters();
    ScriptedFrontEnd frontEnd;
    std::string finalStatus;
    // Idle until Reboot is enabled, then press it; a few seconds at most.
    for (int i = 0; i < 200; ++i)
        frontEnd.Then([&finalStatus](HWND page, standin::Input* input) {
            if (!IsWindowEnabled(GetDlgItem(page, IDC_REBOOT))) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return false;
            }
            char text[64] = "";
            GetDlgItemTextA(page, IDC_INSTALL_STATUS, text, sizeof text);
            finalStatus = text;
            input->type = standin::Input::Type::Click;
            input->controlId = IDC_REBOOT;
            return true;
        });
    DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_INSTALL), nullptr, InstallPageWithAnotherTimer,
                    0);

    EXPECT_EQ(g_afterOtherTick.ticks, 1);
    EXPECT_FALSE(g_afterOtherTick.rebootEnabled);
    EXPECT_FALSE(g_afterOtherTick.statusVisible);
    // The page's own tick still did the work.
    EXPECT_EQ(finalStatus, "Installation Driver OK !!");
    EXPECT_EQ(ReadFile(Host("C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS")), ReadFile(Host("A:\\ZELVOK.SYS")));
}

// A first run whose session ends while the install page waits for its first
// tick: the run is undone as a Cancel would undo it, and the page closes at
// once, before any tick, with nothing installed. In a process of its own, as
// the end of a session comes once to a process; each check that fails says
// so on standard error.
TEST_F(InstallPageTest, TheSessionEndingBeforeTheWorkUndoesTheRunAndNothingIsInstalledAfter) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [this] {
        NoteMachineBeforeRun();
        RegisterDriverService();
        LoadOrCreateParameters();
        std::string failed;
        auto check = [&failed](bool holds, const char* what) {
            if (!holds) failed += std::string(what) + "\n";
        };
        ScriptedFrontEnd frontEnd;
        // A page still open after twice the timer's period is looked at and
        // closed.
        for (int i = 0; i < 20; ++i)
            frontEnd.Then([](HWND, standin::Input*) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return false;
            });
        frontEnd.Then([&](HWND page, standin::Input*) {
            check(false, "the page stayed open");
            check(!IsWindowEnabled(GetDlgItem(page, IDC_REBOOT)), "Reboot was enabled");
            check(!IsWindowVisible(GetDlgItem(page, IDC_INSTALL_STATUS)), "the status was shown");
            EndDialog(page, 0);
            return false;
        });
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_INSTALL), nullptr,
                        InstallPageAtTheSessionsEnd, 0);
        check(!KeyExists(SERVICE_KEY_PATH), "the service key stayed");
        check(!std::filesystem::exists(Host("C:\\WINNT\\SYSTEM32\\DRIVERS\\ZELVOK.SYS")), "the driver was copied");
        check(!std::filesystem::exists(Host(standin::kFreshCommonPrograms) + "/QUORVANE"),
              "the Start-menu folder was made");
        std::fputs(failed.c_str(), stderr);
        std::exit(failed.empty() ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
