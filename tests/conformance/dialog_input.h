// A user's input to modal dialogs, one action each time the dialog loop waits,
// played by the same test on either side: on the stand-in through its
// front-end; on Windows from a thread timer that the dialog loop dispatches,
// as input reaches the loop (a click by BM_CLICK, a key as WM_KEYDOWN on the
// focus, the close box as WM_SYSCOMMAND SC_CLOSE). Actions go to the dialog
// that takes input: the innermost of nested ones.
#ifndef TESTS_CONFORMANCE_DIALOG_INPUT_H
#define TESTS_CONFORMANCE_DIALOG_INPUT_H

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <thread>
#include <utility>

#ifndef _WIN32
#include "unit/scripted_front_end.h"
#endif

class DialogInput {
public:
    enum class Key { Escape, Enter };
    using Action = std::function<void(HWND dialog)>;  // code run on the dialog, as a user cannot

    DialogInput();
    ~DialogInput();

    void ThenClick(int id);
    void ThenKey(Key key);
    void ThenClose();
    // Lets the loop run for about ms milliseconds with no input.
    void ThenIdle(int ms);
    void ThenDo(Action action);

private:
#ifdef _WIN32
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    static BOOL CALLBACK TakesInput(HWND window, LPARAM found);
    static HWND InputDialog();
    static DialogInput* s_playing;
    std::deque<std::function<void(HWND)>> steps_;
    UINT_PTR timer_ = 0;
    DWORD idleUntil_ = 0;
    DWORD lastStep_ = GetTickCount();
#else
    ScriptedFrontEnd frontEnd_;
#endif
};

#ifdef _WIN32

inline DialogInput* DialogInput::s_playing = nullptr;

inline DialogInput::DialogInput() {
    s_playing = this;
    timer_ = SetTimer(nullptr, 0, 10, Tick);
    EXPECT_NE(timer_, 0u) << "SetTimer: error " << GetLastError();
}

inline DialogInput::~DialogInput() {
    if (timer_) KillTimer(nullptr, timer_);
    s_playing = nullptr;
    EXPECT_TRUE(steps_.empty()) << steps_.size() << " actions were not played";
}

inline void DialogInput::ThenClick(int id) {
    steps_.push_back([id](HWND dialog) {
        HWND button = GetDlgItem(dialog, id);
        ASSERT_NE(button, nullptr) << "no control " << id;
        SendMessageA(button, BM_CLICK, 0, 0);
    });
}

inline void DialogInput::ThenKey(Key key) {
    steps_.push_back([key](HWND dialog) {
        HWND focus = GetFocus();
        PostMessageA(focus ? focus : dialog, WM_KEYDOWN, key == Key::Escape ? VK_ESCAPE : VK_RETURN, 1);
    });
}

inline void DialogInput::ThenClose() {
    steps_.push_back([](HWND dialog) { PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); });
}

inline void DialogInput::ThenIdle(int ms) {
    steps_.push_back([this, ms](HWND) { idleUntil_ = GetTickCount() + static_cast<DWORD>(ms); });
}

inline void DialogInput::ThenDo(Action action) { steps_.push_back(std::move(action)); }

// The enabled, visible dialog of this thread: the owners of a modal dialog
// are disabled while it runs.
inline BOOL CALLBACK DialogInput::TakesInput(HWND window, LPARAM found) {
    char name[16] = "";
    GetClassNameA(window, name, sizeof name);
    if (lstrcmpA(name, "#32770") == 0 && IsWindowVisible(window) && IsWindowEnabled(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

inline HWND DialogInput::InputDialog() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), TakesInput, reinterpret_cast<LPARAM>(&found));
    return found;
}

inline void CALLBACK DialogInput::Tick(HWND, UINT, UINT_PTR, DWORD) {
    DialogInput* input = s_playing;
    if (!input) return;
    HWND dialog = InputDialog();
    if (!dialog) return;
    if (input->steps_.empty()) {
        // Nothing left to do and nothing will happen: end the dialog so that
        // the test ends and reports instead of hanging.
        if (GetTickCount() - input->lastStep_ > 5000) {
            ADD_FAILURE() << "the script ran out while a dialog waits for input";
            EndDialog(dialog, -2);
        }
        return;
    }
    if (static_cast<LONG>(GetTickCount() - input->idleUntil_) < 0) return;
    input->lastStep_ = GetTickCount();
    std::function<void(HWND)> step = std::move(input->steps_.front());
    input->steps_.pop_front();
    step(dialog);
}

#else

inline DialogInput::DialogInput() = default;
inline DialogInput::~DialogInput() = default;

inline void DialogInput::ThenClick(int id) { frontEnd_.ThenClick(id); }

inline void DialogInput::ThenKey(Key key) {
    frontEnd_.ThenKey(key == Key::Escape ? standin::Key::Escape : standin::Key::Enter);
}

inline void DialogInput::ThenClose() {
    frontEnd_.ThenClose();
    // The close box posts its command: one wait lets it through.
    frontEnd_.Then([](HWND, standin::Input*) { return false; });
}

inline void DialogInput::ThenIdle(int ms) {
    frontEnd_.Then([ms](HWND, standin::Input*) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return false;
    });
}

inline void DialogInput::ThenDo(Action action) {
    frontEnd_.Then([action](HWND page, standin::Input*) {
        action(page);
        return false;
    });
}

#endif

#endif  // TESTS_CONFORMANCE_DIALOG_INPUT_H
