// The stand-in window system: the compiled templates it builds pages from and
// the failure of SetTimer a test can switch on. How its calls behave, as
// Windows does, is checked by tests/conformance; what the program does when a
// call fails, by stand_in_failures_test.cpp.
#include "module_resources.h"
#include "resource.h"
#include "standin.h"
#include "window_system.h"

#include <gtest/gtest.h>

#include <string>

namespace {

HINSTANCE Module() { return GetModuleHandleA(nullptr); }

class WindowSystemTest : public ::testing::Test {
protected:
    void SetUp() override { standin::ResetWindowSystem(); }
    void TearDown() override {
        standin::SetFailing("SetTimer", false);
        standin::ResetWindowSystem();
    }
};

TEST_F(WindowSystemTest, ThePageIsBuiltFromTheCompiledTemplate) {
    standin::ResourceData data;
    ASSERT_TRUE(standin::FindResourceData(standin::kResourceDialog, IDD_PORT, &data));
    standin::DialogTemplate dialog;
    std::string error;
    ASSERT_TRUE(standin::ParseDialogTemplate(data.bytes, data.size, &dialog, &error)) << error;
    EXPECT_EQ(dialog.caption, "Quorvane Setup Utility");
    EXPECT_EQ(dialog.faceName, "System");
    EXPECT_EQ(dialog.pointSize, 10);
    EXPECT_EQ(dialog.cx, 190);
    EXPECT_EQ(dialog.cy, 160);
    const DWORD frame = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_SETFONT;
    EXPECT_EQ(dialog.style & frame, frame);
    ASSERT_EQ(dialog.items.size(), 15u);
    // Tab order: Next, Cancel, Back, then the radio buttons of COM 1 to COM 4.
    const int order[] = {IDC_NEXT, IDC_CANCEL, IDC_BACK, IDC_COM1, IDC_COM2, IDC_COM3, IDC_COM4};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(dialog.items[i].id, order[i]) << i;
    EXPECT_EQ(dialog.items[0].style & BS_TYPEMASK, static_cast<DWORD>(BS_DEFPUSHBUTTON));
    EXPECT_EQ(dialog.items[3].style & (BS_TYPEMASK | WS_TABSTOP | WS_GROUP), static_cast<DWORD>(BS_AUTORADIOBUTTON));
    EXPECT_EQ(dialog.items[3].title.text, "COM 1");
    EXPECT_EQ(dialog.items[7].id, -1);
    EXPECT_TRUE(dialog.items[7].title.isOrdinal);
    EXPECT_EQ(dialog.items[7].title.ordinal, IDI_TOUCH);
    EXPECT_EQ(dialog.items[7].x, 7);
    EXPECT_EQ(dialog.items[7].cx, 20);
}

TEST_F(WindowSystemTest, SetTimerCanBeMadeToFailAndMakesNoTimerThen) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "TimerTest";
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
    HWND owner = CreateWindowExA(0, "TimerTest", "", 0, 0, 0, 0, 0, nullptr, nullptr, Module(), nullptr);
    ASSERT_NE(owner, nullptr);

    standin::SetFailing("SetTimer", true);
    SetLastError(0);
    EXPECT_EQ(SetTimer(owner, 1, 200, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES));
    EXPECT_FALSE(KillTimer(owner, 1));

    standin::SetFailing("SetTimer", false);
    EXPECT_EQ(SetTimer(owner, 1, 200, nullptr), 1u);
    EXPECT_TRUE(KillTimer(owner, 1));
}

}  // namespace
