// The stand-in window system behaves as Windows does where the pages rely on it.
#include "module_resources.h"
#include "resource.h"
#include "standin.h"
#include "unit/scripted_front_end.h"
#include "window_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// What a test dialog procedure saw, for the assertions.
struct Observed {
    int initCount = 0;
    std::vector<WPARAM> commands;
    std::vector<std::string> notes;
};
Observed g_seen;

HINSTANCE Module() { return GetModuleHandleA(nullptr); }

class WindowSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::ResetWindowSystem();
        g_seen = Observed();
    }
    void TearDown() override {
        standin::ResetWindowSystem();
        standin::SetFailing("RegisterClassExA", false);
    }
    ScriptedFrontEnd frontEnd;
};

// Records commands; the button 1061 closes the page and goes on working.
INT_PTR CALLBACK RecordingPage(HWND page, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) ++g_seen.initCount;
    if (message == WM_COMMAND) {
        g_seen.commands.push_back(wParam);
        if (wParam == IDC_NEXT) {
            EndDialog(page, 7);
            g_seen.notes.push_back(IsWindow(page) ? "alive after EndDialog" : "gone after EndDialog");
        }
        if (wParam == IDC_CANCEL) EndDialog(page, 0);
    }
    return FALSE;
}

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

TEST_F(WindowSystemTest, EndDialogTakesEffectWhenTheProcedureReturns) {
    frontEnd.ThenClick(IDC_NEXT);
    INT_PTR result = DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_WELCOME), nullptr, RecordingPage, 0);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(g_seen.initCount, 1);
    ASSERT_EQ(g_seen.notes.size(), 1u);
    EXPECT_EQ(g_seen.notes[0], "alive after EndDialog");
    EXPECT_EQ(frontEnd.shown, std::vector<int>{IDD_WELCOME});
    EXPECT_TRUE(standin::OpenPages().empty());
}

HWND g_outer;

INT_PTR CALLBACK OuterPage(HWND page, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && wParam == IDC_NEXT) {
        g_outer = page;
        DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_PORT), page, RecordingPage, 0);
        g_seen.notes.push_back(IsWindowEnabled(page) ? "owner enabled again" : "owner still disabled");
        EndDialog(page, 0);
    }
    return FALSE;
}

TEST_F(WindowSystemTest, ModalLoopsNestAndTheOwnerIsDisabledMeanwhile) {
    frontEnd.ThenClick(IDC_NEXT);
    frontEnd.Then([](HWND page, standin::Input* input) {
        EXPECT_EQ(page->templateId, IDD_PORT);
        EXPECT_EQ(standin::OpenPages().size(), 2u);
        EXPECT_FALSE(IsWindowEnabled(g_outer));
        EXPECT_EQ(standin::ClickRefusal(g_outer, IDC_NEXT), "");  // its button is fine,
        input->type = standin::Input::Type::Click;                // but input goes to the top
        input->controlId = IDC_CANCEL;
        return true;
    });
    DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_WELCOME), nullptr, OuterPage, 0);
    EXPECT_EQ(g_seen.commands, std::vector<WPARAM>{IDC_CANCEL});
    EXPECT_EQ(g_seen.notes, std::vector<std::string>{"owner enabled again"});
    EXPECT_EQ(frontEnd.shown, (std::vector<int>{IDD_WELCOME, IDD_PORT}));
}

// Records each radio button's and the check box's state as the command arrives.
INT_PTR CALLBACK StatePage(HWND page, UINT message, WPARAM wParam, LPARAM) {
    if (message != WM_COMMAND) return FALSE;
    if (wParam == IDC_CANCEL) {
        EndDialog(page, 0);
        return FALSE;
    }
    std::string states;
    for (int id : {IDC_COM1, IDC_COM2, IDC_COM3, IDC_COM4, IDC_RIGHT_BUTTON})
        if (GetDlgItem(page, id)) states += IsDlgButtonChecked(page, id) == BST_CHECKED ? 'x' : '.';
    g_seen.notes.push_back(std::to_string(LOWORD(wParam)) + " " + states);
    return FALSE;
}

TEST_F(WindowSystemTest, AnAutoRadioButtonChecksItselfAndClearsItsGroupBeforeTheCommand) {
    for (int id : {IDC_COM3, IDC_COM2, IDC_COM2, IDC_COM4, IDC_CANCEL}) frontEnd.ThenClick(id);
    DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_PORT), nullptr, StatePage, 0);
    EXPECT_EQ(g_seen.notes, (std::vector<std::string>{"1005 ..x.", "1004 .x..", "1004 .x..", "1006 ...x"}));
}

TEST_F(WindowSystemTest, AnAutoCheckBoxTogglesBeforeTheCommand) {
    for (int id : {IDC_RIGHT_BUTTON, IDC_RIGHT_BUTTON, IDC_CANCEL}) frontEnd.ThenClick(id);
    DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_RIGHT_BUTTON), nullptr, StatePage, 0);
    EXPECT_EQ(g_seen.notes, (std::vector<std::string>{"1024 x", "1024 ."}));
}

TEST_F(WindowSystemTest, EscapeAndTheCloseBoxSendTheCancelCommandAndEnterTheDefaultButton) {
    frontEnd.ThenKey(standin::Key::Escape);
    frontEnd.ThenClose();
    frontEnd.Then([](HWND, standin::Input*) { return false; });  // lets the posted command through
    frontEnd.ThenKey(standin::Key::Enter);
    DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_WELCOME), nullptr, RecordingPage, 0);
    EXPECT_EQ(g_seen.commands, (std::vector<WPARAM>{IDCANCEL, IDCANCEL, IDC_NEXT}));
}

INT_PTR CALLBACK DisabledDefaultPage(HWND page, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) EnableWindow(GetDlgItem(page, IDC_REBOOT), FALSE);
    if (message == WM_COMMAND) g_seen.commands.push_back(wParam);
    if (message == WM_COMMAND && wParam == IDC_REBOOT) EndDialog(page, 0);
    return FALSE;
}

TEST_F(WindowSystemTest, EnterDoesNothingWhileTheDefaultButtonIsDisabled) {
    frontEnd.ThenKey(standin::Key::Enter);
    frontEnd.Then([](HWND page, standin::Input* input) {
        EXPECT_NE(standin::ClickRefusal(page, IDC_REBOOT), "");
        EnableWindow(GetDlgItem(page, IDC_REBOOT), TRUE);
        input->type = standin::Input::Type::KeyPress;
        input->key = standin::Key::Enter;
        return true;
    });
    DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_INSTALL), nullptr, DisabledDefaultPage, 0);
    EXPECT_EQ(g_seen.commands, std::vector<WPARAM>{IDC_REBOOT});
}

INT_PTR CALLBACK TimerPage(HWND page, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        SetTimer(page, 1, 20, nullptr);
        break;
    case WM_TIMER:
        g_seen.notes.push_back("tick " + std::to_string(wParam));
        // Another tick falls due while the handler works; killing the timer
        // must discard it.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        KillTimer(page, 1);
        break;
    case WM_COMMAND:
        if (wParam == IDC_REBOOT) EndDialog(page, 0);
        break;
    }
    return FALSE;
}

TEST_F(WindowSystemTest, ATimerTicksFromThePagesLoopAndKillTimerDiscardsAPendingTick) {
    // Idle waits let time pass; the loop delivers the tick between them.
    for (int i = 0; i < 6; ++i)
        frontEnd.Then([](HWND, standin::Input*) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            return false;
        });
    frontEnd.ThenClick(IDC_REBOOT);
    DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_INSTALL), nullptr, TimerPage, 0);
    EXPECT_EQ(g_seen.notes, std::vector<std::string>{"tick 1"});
}

TEST_F(WindowSystemTest, SetTimerCanBeMadeToFail) {
    standin::SetFailing("SetTimer", true);
    HWND window = nullptr;
    frontEnd.Then([&window](HWND page, standin::Input* input) {
        window = page;
        input->type = standin::Input::Type::Click;
        input->controlId = IDC_CANCEL;
        return true;
    });
    DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_WELCOME), nullptr, RecordingPage, 0);
    standin::SetFailing("SetTimer", false);
    // The page is gone; a fresh hidden window stands in as the timer's owner.
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "TimerTest";
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
    HWND owner = CreateWindowExA(0, "TimerTest", "", 0, 0, 0, 0, 0, nullptr, nullptr, Module(), nullptr);
    ASSERT_NE(owner, nullptr);
    standin::SetFailing("SetTimer", true);
    EXPECT_EQ(SetTimer(owner, 1, 200, nullptr), 0u);
    standin::SetFailing("SetTimer", false);
    EXPECT_EQ(SetTimer(owner, 1, 200, nullptr), 1u);
    EXPECT_TRUE(KillTimer(owner, 1));
    EXPECT_FALSE(KillTimer(owner, 1));
}

TEST_F(WindowSystemTest, AFailedClassRegistrationEndsTheProgramAtOnceWithNoPage) {
    standin::SetFailing("RegisterClassExA", true);
    char commandLine[] = "";
    EXPECT_EQ(WinMain(Module(), nullptr, commandLine, SW_SHOWDEFAULT), 0);
    EXPECT_TRUE(frontEnd.shown.empty());
}

}  // namespace
