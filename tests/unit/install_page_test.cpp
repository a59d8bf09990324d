// The install page in process, on a fresh simulated machine: what starts its
// work.
#include "install/install_page.h"
#include "registry/driver_registry.h"
#include "resource.h"
#include "standin.h"
#include "unit/fresh_machine.h"
#include "unit/scripted_front_end.h"
#include "unit/test_files.h"
#include "window_system.h"

#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
