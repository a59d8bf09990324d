// The window calls the pages rely on: modal dialogs and their loops, the
// buttons' own behaviour, the dialog manager's keys, timers, PostQuitMessage
// and wsprintfA; and what the program asks of its process before the first
// page: a named mutex, its own file's name.
#include "conformance.h"
#include "dialog_input.h"
#include "resource.h"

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

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { g_seen = Observed(); }
};

// Records commands; Next ends the dialog with 7 and goes on working.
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

TEST_F(DialogTest, EndDialogTakesEffectWhenTheProcedureReturns) {
    HWND page = nullptr;
    {
        DialogInput input;
        input.ThenDo([&page](HWND dialog) { page = dialog; });
        input.ThenClick(IDC_NEXT);
        EXPECT_EQ(DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_WELCOME), nullptr, RecordingPage, 0), 7);
    }
    EXPECT_EQ(g_seen.initCount, 1);
    EXPECT_EQ(g_seen.notes, std::vector<std::string>{"alive after EndDialog"});
    EXPECT_FALSE(IsWindow(page));
}

HWND g_outer;

INT_PTR CALLBACK InnerPage(HWND page, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG)
        g_seen.notes.push_back(IsWindowEnabled(g_outer) ? "owner enabled" : "owner disabled");
    if (message == WM_COMMAND) {
        g_seen.commands.push_back(wParam);
        if (wParam == IDC_CANCEL) EndDialog(page, 0);
    }
    return FALSE;
}

INT_PTR CALLBACK OuterPage(HWND page, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && wParam == IDC_NEXT) {
        g_outer = page;
        DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_PORT), page, InnerPage, 0);
        g_seen.notes.push_back(IsWindowEnabled(page) ? "owner enabled again" : "owner still disabled");
        EndDialog(page, 0);
    }
    return FALSE;
}

TEST_F(DialogTest, ModalLoopsNestAndTheOwnerIsDisabledMeanwhile) {
    {
        DialogInput input;
        input.ThenClick(IDC_NEXT);
        input.ThenClick(IDC_CANCEL);  // reaches the inner dialog, the one that takes input
        DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_WELCOME), nullptr, OuterPage, 0);
    }
    EXPECT_EQ(g_seen.commands, std::vector<WPARAM>{IDC_CANCEL});
    EXPECT_EQ(g_seen.notes, (std::vector<std::string>{"owner disabled", "owner enabled again"}));
}

// The inner page posts the quit as it opens: its loop ends, and so does the
// outer one, which no EndDialog ended.
INT_PTR CALLBACK QuittingPage(HWND, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) PostQuitMessage(0);
    return FALSE;
}

INT_PTR CALLBACK OuterOfQuittingPage(HWND page, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && wParam == IDC_NEXT) {
        g_outer = page;
        DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_PORT), page, QuittingPage, 0);
        g_seen.notes.push_back("inner returned");
    }
    return FALSE;
}

TEST_F(DialogTest, PostQuitMessageEndsEveryNestedModalLoop) {
    {
        DialogInput input;
        input.ThenClick(IDC_NEXT);
        DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_WELCOME), nullptr, OuterOfQuittingPage, 0);
        g_seen.notes.push_back("outer returned");
    }
    EXPECT_EQ(g_seen.notes, (std::vector<std::string>{"inner returned", "outer returned"}));
    EXPECT_FALSE(IsWindow(g_outer));
    // Each loop posts the quit again for the one below: it is left for the
    // program's own loop. It goes, so that later dialogs run.
#ifdef _WIN32
    MSG quit;
    EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
#else
    standin::ResetWindowSystem();
#endif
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

TEST_F(DialogTest, AnAutoRadioButtonChecksItselfAndClearsItsGroupBeforeTheCommand) {
    {
        DialogInput input;
        for (int id : {IDC_COM3, IDC_COM2, IDC_COM2, IDC_COM4, IDC_CANCEL}) input.ThenClick(id);
        DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_PORT), nullptr, StatePage, 0);
    }
    const std::string com2 = std::to_string(IDC_COM2), com3 = std::to_string(IDC_COM3), com4 = std::to_string(IDC_COM4);
    EXPECT_EQ(g_seen.notes, (std::vector<std::string>{com3 + " ..x.", com2 + " .x..", com2 + " .x..", com4 + " ...x"}));
}

TEST_F(DialogTest, AnAutoCheckBoxTogglesBeforeTheCommand) {
    {
        DialogInput input;
        for (int id : {IDC_RIGHT_BUTTON, IDC_RIGHT_BUTTON, IDC_CANCEL}) input.ThenClick(id);
        DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_RIGHT_BUTTON), nullptr, StatePage, 0);
    }
    const std::string rightButton = std::to_string(IDC_RIGHT_BUTTON);
    EXPECT_EQ(g_seen.notes, (std::vector<std::string>{rightButton + " x", rightButton + " ."}));
}

TEST_F(DialogTest, EscapeAndTheCloseBoxSendTheCancelCommandAndEnterTheDefaultButton) {
    {
        DialogInput input;
        input.ThenKey(DialogInput::Key::Escape);
        input.ThenClose();
        input.ThenKey(DialogInput::Key::Enter);
        DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_WELCOME), nullptr, RecordingPage, 0);
    }
    EXPECT_EQ(g_seen.commands, (std::vector<WPARAM>{IDCANCEL, IDCANCEL, IDC_NEXT}));
}

INT_PTR CALLBACK DisabledDefaultPage(HWND page, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) EnableWindow(GetDlgItem(page, IDC_REBOOT), FALSE);
    if (message == WM_COMMAND) g_seen.commands.push_back(wParam);
    if (message == WM_COMMAND && wParam == IDC_REBOOT) EndDialog(page, 0);
    return FALSE;
}

TEST_F(DialogTest, EnterDoesNothingWhileTheDefaultButtonIsDisabled) {
    {
        DialogInput input;
        input.ThenKey(DialogInput::Key::Enter);
        input.ThenIdle(50);
        input.ThenDo([](HWND page) { EnableWindow(GetDlgItem(page, IDC_REBOOT), TRUE); });
        input.ThenKey(DialogInput::Key::Enter);
        DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_INSTALL), nullptr, DisabledDefaultPage, 0);
    }
    EXPECT_EQ(g_seen.commands, std::vector<WPARAM>{IDC_REBOOT});
}

INT_PTR CALLBACK TimerPage(HWND page, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        SetTimer(page, 1, 20, nullptr);
        break;
    case WM_TIMER:
        if (wParam != 1) break;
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

TEST_F(DialogTest, ATimerTicksFromTheDialogLoopAndKillTimerDiscardsAPendingTick) {
    {
        DialogInput input;
        for (int i = 0; i < 6; ++i) input.ThenIdle(30);
        input.ThenClick(IDC_REBOOT);
        DialogBoxParamA(Module(), MAKEINTRESOURCEA(IDD_INSTALL), nullptr, TimerPage, 0);
    }
    EXPECT_EQ(g_seen.notes, std::vector<std::string>{"tick 1"});
}

// One copy of the setup at a time: a named mutex that exists is opened, and
// says so, also in the process that made it; its name is free again once
// every handle is closed.
using KernelObjectTest = ConformanceTest;

TEST_F(KernelObjectTest, ANamedMutexMadeTwiceSaysItExistedUntilEveryHandleIsClosed) {
    const char* const name = "Quorvane Conformance Mutex";
    SetLastError(ERROR_ACCESS_DENIED);
    HANDLE first = CreateMutexA(nullptr, FALSE, name);
    ASSERT_NE(first, nullptr) << GetLastError();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE second = CreateMutexA(nullptr, FALSE, name);
    ASSERT_NE(second, nullptr) << GetLastError();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_NE(second, first);

    // The second handle alone keeps the mutex.
    EXPECT_TRUE(CloseHandle(first));
    HANDLE third = CreateMutexA(nullptr, FALSE, name);
    ASSERT_NE(third, nullptr) << GetLastError();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(CloseHandle(third));
    EXPECT_TRUE(CloseHandle(second));

    SetLastError(ERROR_ACCESS_DENIED);
    HANDLE again = CreateMutexA(nullptr, FALSE, name);
    ASSERT_NE(again, nullptr) << GetLastError();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(CloseHandle(again));
}

// The setup finds its sources beside its own file. A buffer too small gets
// the name cut short with its NUL, the buffer's size as the result and
// ERROR_INSUFFICIENT_BUFFER, from Windows Vista on (Windows XP leaves out
// the NUL and the error). Wine 8 leaves out the NUL: the buffer's last
// character is the name's.
TEST(ProcessTest, GetModuleFileNameCutShortKeepsItsNulAndSaysSo) {
    char whole[MAX_PATH + 1];
    SetLastError(ERROR_ACCESS_DENIED);
    const DWORD length = GetModuleFileNameA(nullptr, whole, sizeof whole);
    ASSERT_GT(length, 3u);
    ASSERT_LT(length, static_cast<DWORD>(sizeof whole));
    EXPECT_EQ(whole[length], '\0');
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_NE(std::strrchr(whole, '\\'), nullptr) << whole;

    for (DWORD size : {length, length / 2, DWORD{1}}) {
        SCOPED_TRACE("a buffer of " + std::to_string(size) + " for " + std::to_string(length) + " characters");
        std::string buffer(size + 4, '#');
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetModuleFileNameA(nullptr, &buffer[0], size), size);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(buffer.substr(0, size - 1), std::string(whole, size - 1));
        EXPECT_EQ(buffer[size - 1], kOnWindows ? whole[size - 1] : '\0');
        EXPECT_EQ(buffer.substr(size), "####");
    }
}

TEST(WsprintfTest, RightAlignsTextFieldsAndCountsWhatItWrote) {
    struct Case {
        const char* format;
        const char* argument;
        const char* expected;
    } cases[] = {
        {"COM Port Setting : %5s", "COM 3", "COM Port Setting : COM 3"},
        {"COM Port Setting : %5s", "none", "COM Port Setting :  none"},
        {"Right Button Setting : %3s", " ON", "Right Button Setting :  ON"},
        {"Right Button Setting : %3s", "ON", "Right Button Setting :  ON"},
        {"[%3s]", "LONGER", "[LONGER]"},
        {"[%-4s]", "ab", "[ab  ]"},
        {"Now Write %s", "SETPAD.EXE", "Now Write SETPAD.EXE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        char out[64];
        std::memset(out, 0xbd, sizeof out);
        int length = wsprintfA(out, c.format, c.argument);
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.expected)));
    }
    char out[32];
    EXPECT_EQ(wsprintfA(out, "Installation Driver OK !!"), 25);
    EXPECT_STREQ(out, "Installation Driver OK !!");
}

}  // namespace
