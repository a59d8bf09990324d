// The stand-in's message queue and timers: messages posted to a page, SetTimer
// and KillTimer, and the modal loop that delivers them and the front-end's input.
#include "end_session.h"
#include "standin.h"
#include "window_internal.h"

#include <algorithm>
#include <chrono>
#include <deque>

namespace standin {
namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
    HWND window;
    UINT_PTR id;
    UINT period;
    TIMERPROC callback;
    Clock::time_point due;
};

struct PostedMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

std::vector<Timer> g_timers;
std::deque<PostedMessage> g_posted;
// PostQuitMessage was called: every modal loop ends, from the innermost out.
bool g_quit = false;

}  // namespace

void PostToPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    g_posted.push_back({page, message, wParam, lParam});
}

namespace {

void Dispatch(const PostedMessage& posted) {
    if (IsLiveWindow(posted.window)) SendMessageA(posted.window, posted.message, posted.wParam, posted.lParam);
}

// Delivers the first due timer, if any. A timer fires again a period later.
bool DeliverDueTimer() {
    Clock::time_point now = Clock::now();
    for (Timer& timer : g_timers) {
        if (timer.due > now) continue;
        timer.due = now + std::chrono::milliseconds(timer.period);
        Timer fired = timer;
        if (fired.callback)
            fired.callback(fired.window, WM_TIMER, fired.id, 0);
        else
            SendMessageA(fired.window, WM_TIMER, fired.id, 0);
        return true;
    }
    return false;
}

int MillisecondsToNextTimer() {
    if (g_timers.empty()) return -1;
    Clock::time_point next = g_timers.front().due;
    for (const Timer& timer : g_timers) next = std::min(next, timer.due);
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    return wait < 0 ? 0 : static_cast<int>(wait) + 1;
}

void KillTimersOf(HWND window) {
    g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(),
                                  [window](const Timer& t) { return t.window == window; }),
                   g_timers.end());
}

}  // namespace

void RunModalLoop(HWND page) {
    while (!page->ended) {
        if (EndOfSessionRequested()) EndSessionNow();
        if (!g_posted.empty()) {
            PostedMessage posted = g_posted.front();
            g_posted.pop_front();
            Dispatch(posted);
            continue;
        }
        // WM_QUIT comes once no posted message is left. A modal loop that
        // meets it ends its page and leaves it for the loop below.
        if (g_quit) {
            page->ended = true;
            break;
        }
        const bool held = g_frontEnd && g_frontEnd->HoldsTimers();
        if (!held && DeliverDueTimer()) continue;
        if (!g_frontEnd) Fatal("a page is open but no front-end is there to show it");
        Input input;
        HWND active = ActivePage();
        if (g_frontEnd->WaitInput(active, held ? -1 : MillisecondsToNextTimer(), &input) && IsLiveWindow(active))
            HandleInput(active, input);
    }
}

void DestroyPage(HWND page) {
    for (HWND control : page->children) KillTimersOf(control);
    KillTimersOf(page);
    g_posted.erase(std::remove_if(g_posted.begin(), g_posted.end(),
                                  [page](const PostedMessage& m) { return m.window == page; }),
                   g_posted.end());
    FreeWindow(page);
}

void ResetWindowSystem() {
    g_timers.clear();
    g_posted.clear();
    g_quit = false;
    g_openPages.clear();
    ResetWindows();
}

}  // namespace standin

using namespace standin;

extern "C" {

UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR timerId, UINT elapse, TIMERPROC timerProc) {
    if (IsFailing("SetTimer")) {
        SetLastError(ERROR_NO_SYSTEM_RESOURCES);
        return 0;
    }
    if (!IsLiveWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const UINT period = std::max<UINT>(elapse, 10);  // USER_TIMER_MINIMUM
    Timer timer{window, timerId, period, timerProc, Clock::now() + std::chrono::milliseconds(period)};
    for (Timer& existing : g_timers) {
        if (existing.window == window && existing.id == timerId) {
            existing = timer;
            return timerId ? timerId : 1;
        }
    }
    g_timers.push_back(timer);
    return timerId ? timerId : 1;
}

VOID WINAPI PostQuitMessage(int /*exitCode*/) { standin::g_quit = true; }

BOOL WINAPI KillTimer(HWND window, UINT_PTR timerId) {
    auto found = std::find_if(g_timers.begin(), g_timers.end(), [&](const Timer& t) {
        return t.window == window && t.id == timerId;
    });
    if (found == g_timers.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Ticks are made when the loop looks for them, so none is left pending.
    g_timers.erase(found);
    return TRUE;
}

}  // extern "C"
