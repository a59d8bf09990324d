// The program driven: SETUP.EXE started as a process of the machine, its
// pages found and read from the live windows, clicks and keys posted to them.
#include "hook_protocol.h"
#include "resource.h"
#include "started_command.h"
#include "windows_shared.h"
#include "windows_targets.h"
#include "words.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

namespace {

std::string ClassOf(HWND window) {
    char name[64] = "";
    GetClassNameA(window, name, sizeof(name));
    return name;
}

DWORD StyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)); }

// The kind of a control in the native control channel's words, from its
// class and style.
std::string KindOf(HWND control) {
    const std::string name = ClassOf(control);
    const DWORD style = StyleOf(control);
    if (lstrcmpiA(name.c_str(), "Button") == 0) {
        switch (style & BS_TYPEMASK) {
        case BS_PUSHBUTTON: return native::kPushButtonKind;
        case BS_DEFPUSHBUTTON: return native::kDefaultPushButtonKind;
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE: return native::kCheckBoxKind;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return native::kRadioButtonKind;
        case BS_GROUPBOX: return native::kFrameKind;
        default: return native::kOtherKind;
        }
    }
    if (lstrcmpiA(name.c_str(), "Static") == 0) {
        switch (style & SS_TYPEMASK) {
        case SS_LEFT:
        case SS_CENTER:
        case SS_RIGHT:
        case SS_SIMPLE:
        case SS_LEFTNOWORDWRAP: return native::kTextKind;
        case SS_ICON: return native::kIconKind;
        case SS_BITMAP: return native::kBitmapKind;
        default: return native::kFrameKind;
        }
    }
    return native::kOtherKind;
}

// Dialog item identifiers are 16 bits; IDC_STATIC reads back as -1.
int IdOf(HWND control) { return static_cast<short>(GetDlgCtrlID(control)); }

bool HasControl(HWND page, int id) {
    for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (IdOf(child) == id) return true;
    return false;
}

// The template a page was built from, known by its controls; a message box
// (the system's own dialog, with the dialog manager's OK button) is page 0;
// kNoPage when none fits.
int PageNumber(HWND page) {
    if (HasControl(page, IDC_REBOOT)) return IDD_INSTALL;
    if (HasControl(page, IDC_PORT_SETTING)) return IDD_SUMMARY;
    if (HasControl(page, IDC_RIGHT_BUTTON)) return IDD_RIGHT_BUTTON;
    if (HasControl(page, IDC_COM1)) return IDD_PORT;
    if (HasControl(page, IDC_NEXT) && HasControl(page, IDC_CANCEL) && !HasControl(page, IDC_BACK)) return IDD_WELCOME;
    if (HasControl(page, IDOK)) return kMessageBoxPage;
    return kNoPage;
}

struct PageSearch {
    DWORD processId;
    std::vector<HWND> candidates;
};

BOOL CALLBACK CollectPage(HWND window, LPARAM data) {
    PageSearch* search = reinterpret_cast<PageSearch*>(data);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == search->processId && ClassOf(window) == "#32770" && IsWindowVisible(window) &&
        IsWindowEnabled(window))
        search->candidates.push_back(window);
    return TRUE;
}

// The visible, enabled dialog of the process. Should a page and the page that
// owns it both qualify for a moment, the owned one is the newer.
HWND FindActivePage(DWORD processId) {
    PageSearch search{processId, {}};
    EnumWindows(CollectPage, reinterpret_cast<LPARAM>(&search));
    for (HWND candidate : search.candidates) {
        bool ownsAnother = false;
        for (HWND other : search.candidates)
            if (other != candidate && GetWindow(other, GW_OWNER) == candidate) ownsAnother = true;
        if (!ownsAnother) return candidate;
    }
    return nullptr;
}

struct WindowSearch {
    DWORD processId;
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM data) {
    WindowSearch* search = reinterpret_cast<WindowSearch*>(data);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == search->processId) search->windows.push_back(window);
    return TRUE;
}

// Every top-level window of the process, shown or not, from the top down.
std::vector<HWND> TopLevelWindows(DWORD processId) {
    WindowSearch search{processId, {}};
    EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.windows;
}

// How long the machine's desktop, and then SETUP.EXE, may take to start.
constexpr DWORD kStartTimeoutMs = 30000;

// Waits until the machine's desktop is up: the shell's taskbar window exists.
// Under Wine the desktop is a process of its own (explorer), which the first
// program needing a window starts. A program started before the desktop is up
// starts one more explorer, and should that start fail (Wine, under load, now
// and then cannot map a new process's shared data), the program gets no window
// driver: every window it makes fails, and SETUP.EXE ends with 0 before its
// first page. The runner starts the desktop and waits for it, so that
// SETUP.EXE never has to.
bool WaitForDesktop(std::string* error) {
    GetDesktopWindow();  // starts the desktop where there is none yet
    const DWORD start = GetTickCount();
    while (!FindWindowA("Shell_TrayWnd", nullptr)) {
        if (GetTickCount() - start >= kStartTimeoutMs) {
            *error = "the machine's desktop is not up (no Shell_TrayWnd after " +
                     std::to_string(kStartTimeoutMs) + " ms)";
            return false;
        }
        Sleep(20);
    }
    return true;
}

struct KeyInfo {
    UINT virtualKey;
    UINT character;  // what TranslateMessage would make of it, 0 for none
};

class WindowsProgram : public Program {
public:
    explicit WindowsProgram(WindowsProgramOptions options) : options_(std::move(options)) {
        requestMessage_ = RegisterWindowMessageA(SCENARIO_REQUEST_MESSAGE);
    }

    ~WindowsProgram() override { Kill(); }

    bool Start(std::string* error) override {
        Close();
        if (!WaitForDesktop(error)) return false;
        std::string commandLine = "\"" + options_.setupPath + "\"";
        if (!MakeTextsFile(error)) return false;
        std::vector<char> environment = Environment();
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info = {};
        if (!CreateProcessA(options_.setupPath.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0,
                            environment.data(), options_.currentDirectory.c_str(), &startup, &info)) {
            *error = ErrorText("cannot start " + options_.setupPath, GetLastError());
            return false;
        }
        process_ = info.hProcess;
        CloseHandle(info.hThread);
        processId_ = info.dwProcessId;
        threadId_ = info.dwThreadId;
        const std::string eventName = SCENARIO_DONE_EVENT_PREFIX + std::to_string(processId_);
        done_ = CreateEventA(nullptr, FALSE, FALSE, eventName.c_str());
        if (!done_) {
            *error = ErrorText("cannot make the event " + eventName, GetLastError());
            Kill();
            return false;
        }
        const std::string holdName = SCENARIO_HOLD_TIMERS_EVENT_PREFIX + std::to_string(processId_);
        holdTimers_ = CreateEventA(nullptr, TRUE, TRUE, holdName.c_str());
        if (!holdTimers_) {
            *error = ErrorText("cannot make the event " + holdName, GetLastError());
            Kill();
            return false;
        }
        // The hook goes in before the program takes its first message, so
        // that it sees the first timer tick too.
        if (!Hook(error)) {
            Kill();
            return false;
        }
        // Its start is not counted in the steps' time: under load, Wine takes
        // seconds to load a program. The steps begin once it waits for input
        // (its first page is up), or has ended.
        WaitForInputIdle(process_, kStartTimeoutMs);
        seen_.clear();
        painted_.clear();
        unpainted_.clear();
        return true;
    }

    bool Running() override { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

    bool ReadState(PageState* state, std::string* error) override {
        *state = PageState();
        if (!Running()) {
            *error = "the program is not running";
            return false;
        }
        HWND page = FindActivePage(processId_);
        if (!page) return true;
        state->page = PageNumber(page);
        // A page that fails is no page the steps can read, and the runner
        // notes why once.
        if (!painted_.count(page)) {
            if (!PaintsItself(page, state->page, error)) {
                if (unpainted_.insert(page).second) log_ += *error + "\n";
                return false;
            }
            painted_.insert(page);
        }
        for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            ControlState control;
            if (!ReadControl(child, &control, error)) return false;
            state->controls.push_back(control);
        }
        ReadEarlierTexts(page, state);
        Observe(page, *state);
        return true;
    }

    // The hook's record of earlier texts, emptied for a new program.
    bool MakeTextsFile(std::string* error) {
        textsPath_ = ProgramTextsPath();
        HANDLE file = CreateFileA(textsPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            *error = ErrorText("cannot make " + textsPath_ + " for the program's texts", GetLastError());
            return false;
        }
        CloseHandle(file);
        return true;
    }

    // The earlier texts of the page's controls, from the hook's record.
    void ReadEarlierTexts(HWND page, PageState* state) {
        std::ifstream file(textsPath_, std::ios::binary);
        char pageName[16];
        wsprintfA(pageName, "%08lx", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(page)));
        std::string line;
        while (std::getline(file, line)) {
            const size_t first = line.find(' '), second = line.find(' ', first + 1);
            if (first == std::string::npos || second == std::string::npos || line.compare(0, first, pageName) != 0)
                continue;
            const int id = static_cast<short>(std::atoi(line.c_str() + first + 1));
            for (ControlState& control : state->controls)
                if (control.id == id) control.earlierTexts.push_back(line.substr(second + 1));
        }
    }

    bool Act(const std::string& action, std::string* error) override {
        std::vector<std::string> words;
        std::string why;
        if (!native::SplitWords(action, &words, &why) || words.empty()) {
            *error = "unreadable action " + action;
            return false;
        }
        if (!Running()) {
            *error = "the program is not running";
            return false;
        }
        HWND page = FindActivePage(processId_);
        if (!page) {
            *error = "no page is open";
            return false;
        }
        bool posted = false;
        if (words[0] == "click" && words.size() == 2)
            posted = Click(page, words[1], error);
        else if (words[0] == "key" && words.size() == 2)
            posted = Key(page, words[1], error);
        else if (words[0] == "close" && words.size() == 1)
            posted = CloseBox(page, error);
        else
            *error = "unknown action " + action;
        return posted && Settle(0, nullptr, error);
    }

    bool WaitExit(int timeoutMs, int* exitCode) override {
        if (!process_ || WaitForSingleObject(process_, static_cast<DWORD>(std::max(timeoutMs, 0))) != WAIT_OBJECT_0)
            return false;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        *exitCode = static_cast<int>(code);
        return true;
    }

    // The session's end is the machine's: the --end-session command ends it
    // as a log-off does (under Wine, a Unix script that runs Wine's own
    // wineboot). Whether the program then ends is for the caller to see.
    bool EndSession(std::string* error) override {
        if (!Running()) {
            *error = "the program is not running";
            return false;
        }
        if (options_.endSessionCommand.empty()) {
            *error = "the runner was given no --end-session command";
            return false;
        }
        return StartCommand(options_.endSessionCommand, error);
    }

    // As the system tells a session's end: WM_QUERYENDSESSION to each
    // top-level window of the program, then WM_ENDSESSION to each. A window
    // the program closed meanwhile hears no more.
    bool TellEndOfSession(bool ending, std::string* error) override {
        if (!Running()) {
            *error = "the program is not running";
            return false;
        }
        const LPARAM lParam = ending ? ENDSESSION_CLOSEAPP : 0;
        const std::vector<HWND> windows = TopLevelWindows(processId_);
        bool agreed = true;
        for (HWND window : windows) {
            DWORD_PTR answer = 0;
            if (!IsWindow(window)) continue;
            if (!SendWithTimeout(window, WM_QUERYENDSESSION, 0, lParam, &answer, error)) return false;
            if (!answer) agreed = false;
        }
        const BOOL ends = ending && agreed ? TRUE : FALSE;
        for (HWND window : windows) {
            DWORD_PTR ignored = 0;
            if (IsWindow(window) && !SendWithTimeout(window, WM_ENDSESSION, ends, ends ? lParam : 0, &ignored, error) &&
                IsWindow(window) && Running())
                return false;
        }
        if (agreed) return true;
        *error = "a window did not let the session end";
        return false;
    }

    // The copy starts as the first did, without the hook. A window of the
    // runner's own is brought forward first, so that the first copy's page
    // is in front afterwards only if the second copy brought it there.
    bool RunSecondCopy(int timeoutMs, int* exitCode, std::string* error) override {
        HWND other = CreateWindowExA(0, "STATIC", "scenario runner", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr,
                                     nullptr, GetModuleHandleA(nullptr), nullptr);
        const bool otherInFront = other && SetForegroundWindow(other) && GetForegroundWindow() == other;
        std::string commandLine = "\"" + options_.setupPath + "\"";
        std::vector<char> environment = Environment();
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info = {};
        bool ok = CreateProcessA(options_.setupPath.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0,
                                 environment.data(), options_.currentDirectory.c_str(), &startup, &info);
        if (!ok) {
            *error = ErrorText("cannot start a second " + options_.setupPath, GetLastError());
        } else if (!WaitPumping(info.hProcess, static_cast<DWORD>(timeoutMs))) {
            HWND page = FindActivePage(info.dwProcessId);
            *error = "the second copy did not end within " + std::to_string(timeoutMs) + " ms (" +
                     (page ? "it shows page " + std::to_string(PageNumber(page)) : std::string("it shows no page")) +
                     "); it was ended";
            TerminateProcess(info.hProcess, 255);
            WaitForSingleObject(info.hProcess, 5000);
            ok = false;
        } else {
            DWORD code = 0;
            GetExitCodeProcess(info.hProcess, &code);
            *exitCode = static_cast<int>(code);
            if (!otherInFront)
                log_ += "second-copy: no window of the runner's came forward; the foreground is not checked\n";
            else if (code == 0)
                ok = PageComesForward(other, error);
        }
        if (info.hProcess) CloseHandle(info.hProcess);
        if (info.hThread) CloseHandle(info.hThread);
        if (other) DestroyWindow(other);
        return ok;
    }

    void StartIn(const std::string& folder) override { options_.currentDirectory = folder; }

    // The hook, loaded into the program, puts its own CopyFileA in place.
    void HoldTimers(bool hold) override {
        if (holdTimers_) hold ? SetEvent(holdTimers_) : ResetEvent(holdTimers_);
    }

    void CutCopiesShort() override { cutCopiesShort_ = true; }

    // Nothing is changed for a pose: the machine is what it is, and a pose
    // it is not cannot be played here.
    bool Pose(const std::string& pose, bool* playable, std::string* reason) override {
        *playable = false;
        if (pose == "64-bit-windows") {
            SYSTEM_INFO system = {};
            GetNativeSystemInfo(&system);
            DWORD type = 0;
            if (system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL) {
                *reason = "this Windows is 32-bit: it has no WoW64";
            } else if (!GetBinaryTypeA(options_.setupPath.c_str(), &type)) {
                *reason = ErrorText("cannot tell what sort of program " + options_.setupPath + " is", GetLastError());
                return false;
            } else if (type == SCS_64BIT_BINARY) {
                *reason = options_.setupPath +
                          " here is a 64-bit program (the 64-bit test build), which runs as no WoW64 process";
            } else if (type == SCS_32BIT_BINARY) {
                *playable = true;
            } else {
                *reason = options_.setupPath + " is no Win32 program (binary type " + std::to_string(type) + ")";
                return false;
            }
            return true;
        }
        if (pose == "standard-user") {
            SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
            PSID administrators = nullptr;
            BOOL member = FALSE;
            if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                          0, 0, 0, 0, &administrators)) {
                *reason = ErrorText("cannot make the Administrators' SID", GetLastError());
                return false;
            }
            const BOOL checked = CheckTokenMembership(nullptr, administrators, &member);
            const DWORD error = GetLastError();
            FreeSid(administrators);
            if (!checked) {
                *reason = ErrorText("cannot tell whether the programs run as administrators", error);
                return false;
            }
            if (member)
                *reason = "the programs here run as members of Administrators, as every program under Wine does";
            else
                *playable = true;
            return true;
        }
        *reason = "no such pose: " + pose;
        return false;
    }

    void Kill() override {
        if (Running()) {
            TerminateProcess(process_, 255);
            WaitForSingleObject(process_, 5000);
        }
        Close();
    }

    std::string Log() override { return log_; }

private:
    // This process's environment with the options' variables set.
    std::vector<char> Environment() {
        std::map<std::string, std::string> variables;
        std::vector<std::string> order;
        if (char* block = GetEnvironmentStringsA()) {
            for (const char* p = block; *p; p += lstrlenA(p) + 1) {
                std::string entry = p;
                size_t equals = entry.find('=', 1);  // "=C:=C:\..." entries start with '='
                if (equals == std::string::npos) continue;
                std::string name = entry.substr(0, equals);
                if (!variables.count(name)) order.push_back(name);
                variables[name] = entry.substr(equals + 1);
            }
            FreeEnvironmentStringsA(block);
        }
        for (const auto& [name, value] : options_.environment) {
            if (!variables.count(name)) order.push_back(name);
            variables[name] = value;
        }
        if (!options_.shotsFolder.empty()) {
            if (!variables.count(SCENARIO_SHOTS_VARIABLE)) order.push_back(SCENARIO_SHOTS_VARIABLE);
            variables[SCENARIO_SHOTS_VARIABLE] = options_.shotsFolder;
        }
        if (cutCopiesShort_) {
            if (!variables.count(SCENARIO_CUT_COPIES_VARIABLE)) order.push_back(SCENARIO_CUT_COPIES_VARIABLE);
            variables[SCENARIO_CUT_COPIES_VARIABLE] = "1";
        }
        if (!variables.count(SCENARIO_TEXTS_VARIABLE)) order.push_back(SCENARIO_TEXTS_VARIABLE);
        variables[SCENARIO_TEXTS_VARIABLE] = textsPath_;
        std::vector<char> block;
        for (const std::string& name : order) {
            std::string entry = name + "=" + variables[name];
            block.insert(block.end(), entry.begin(), entry.end());
            block.push_back('\0');
        }
        block.push_back('\0');
        return block;
    }

    // The runner's own window takes what is sent to it meanwhile.
    static void PumpMessages() {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }

    // Waits at most timeoutMs for the object. False when it timed out.
    static bool WaitPumping(HANDLE object, DWORD timeoutMs) {
        for (const DWORD start = GetTickCount();;) {
            const DWORD spent = GetTickCount() - start;
            if (spent >= timeoutMs) return false;
            if (MsgWaitForMultipleObjects(1, &object, FALSE, timeoutMs - spent, QS_ALLINPUT) == WAIT_OBJECT_0)
                return true;
            PumpMessages();
        }
    }

    // Whether the first copy's page comes in front: the program activates
    // it once it takes the system's word that it is the foreground, a
    // message of its own queue. Otherwise *error says what is in front.
    bool PageComesForward(HWND runnerWindow, std::string* error) {
        HWND front = nullptr;
        for (const DWORD start = GetTickCount();; Sleep(20)) {
            front = GetForegroundWindow();
            if (front && front == FindActivePage(processId_)) return true;
            if (GetTickCount() - start >= static_cast<DWORD>(options_.answerTimeoutMs)) break;
            PumpMessages();
        }
        DWORD owner = 0;
        if (front) GetWindowThreadProcessId(front, &owner);
        *error = "the second copy ended with 0 but left the first copy's page behind: in front is " +
                 (!front                 ? std::string("no window")
                  : front == runnerWindow ? std::string("the runner's window")
                                          : ClassOf(front) + " of process " + std::to_string(owner));
        return false;
    }

    bool Hook(std::string* error) {
        if (!module_) module_ = LoadLibraryA(options_.hookPath.c_str());
        FARPROC procedure = module_ ? GetProcAddress(module_, SCENARIO_HOOK_PROCEDURE) : nullptr;
        if (!procedure) {
            *error = ErrorText("cannot load the hook " + options_.hookPath, GetLastError());
            return false;
        }
        hook_ = SetWindowsHookExA(WH_GETMESSAGE, reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(procedure)), module_, threadId_);
        if (!hook_) {
            *error = ErrorText("cannot hook the program's thread", GetLastError());
            return false;
        }
        FARPROC texts = GetProcAddress(module_, SCENARIO_TEXT_HOOK_PROCEDURE);
        textHook_ = texts ? SetWindowsHookExA(WH_CALLWNDPROC, reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(texts)),
                                              module_, threadId_)
                          : nullptr;
        if (!textHook_) {
            *error = ErrorText("cannot hook the program's texts", GetLastError());
            return false;
        }
        return true;
    }

    void Close() {
        if (hook_) UnhookWindowsHookEx(hook_);
        hook_ = nullptr;
        if (textHook_) UnhookWindowsHookEx(textHook_);
        textHook_ = nullptr;
        textsPath_.clear();
        if (done_) CloseHandle(done_);
        done_ = nullptr;
        if (holdTimers_) CloseHandle(holdTimers_);
        holdTimers_ = nullptr;
        if (process_) CloseHandle(process_);
        process_ = nullptr;
        processId_ = threadId_ = 0;
    }

    // Posts a request behind the input posted before it and waits until the
    // program took it off its queue, or ended.
    bool Settle(WPARAM request, HWND window, std::string* error) {
        if (!PostThreadMessageA(threadId_, requestMessage_, request, reinterpret_cast<LPARAM>(window))) {
            if (!Running()) return true;
            *error = ErrorText("cannot post to the program", GetLastError());
            return false;
        }
        HANDLE handles[2] = {done_, process_};
        DWORD waited = WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(options_.answerTimeoutMs));
        if (waited == WAIT_OBJECT_0 || waited == WAIT_OBJECT_0 + 1) return true;
        *error = "the program does not answer";
        return false;
    }

    bool SendWithTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result,
                         std::string* error) {
        if (SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL,
                                static_cast<UINT>(options_.answerTimeoutMs), result))
            return true;
        *error = Running() ? "the program does not answer" : "the program is not running";
        return false;
    }

    // A page's procedure leaves to the system every message it does not act
    // on, its painting among them: a shown page is soon painted, with nothing
    // left to paint. One whose procedure kept WM_PAINT would stay unpainted
    // (and answer nowhere for its caption). Asked without a message, which
    // would change when the program runs.
    bool PaintsItself(HWND page, int number, std::string* error) {
        for (const DWORD start = GetTickCount();; Sleep(10)) {
            if (!IsWindow(page) || !IsWindowVisible(page) || !GetUpdateRect(page, nullptr, FALSE)) return true;
            if (GetTickCount() - start >= static_cast<DWORD>(options_.answerTimeoutMs)) break;
        }
        *error = "page " + std::to_string(number) + " stays unpainted: its procedure keeps WM_PAINT, which is "
                 "the system's to answer";
        return false;
    }

    bool ReadControl(HWND window, ControlState* control, std::string* error) {
        const DWORD style = StyleOf(window);
        control->id = IdOf(window);
        control->kind = KindOf(window);
        control->visible = (style & WS_VISIBLE) != 0;
        control->enabled = (style & WS_DISABLED) == 0;
        GUITHREADINFO thread = {};
        thread.cbSize = sizeof(thread);
        control->focus = GetGUIThreadInfo(threadId_, &thread) && thread.hwndFocus == window;
        DWORD_PTR result = 0;
        if (control->kind == native::kRadioButtonKind || control->kind == native::kCheckBoxKind) {
            if (!SendWithTimeout(window, BM_GETCHECK, 0, 0, &result, error)) return false;
            control->check = static_cast<int>(result);
        }
        // An icon or a bitmap shows a picture, not a text.
        if (control->kind == native::kIconKind || control->kind == native::kBitmapKind) return true;
        if (!SendWithTimeout(window, WM_GETTEXTLENGTH, 0, 0, &result, error)) return false;
        std::vector<char> text(std::min<size_t>(result, 65535) + 1, '\0');
        if (!SendWithTimeout(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), &result, error))
            return false;
        control->text.assign(text.data(), std::min<size_t>(result, text.size() - 1));
        return true;
    }

    bool Click(HWND page, const std::string& word, std::string* error) {
        char* end = nullptr;
        long id = std::strtol(word.c_str(), &end, 10);
        if (word.empty() || !end || *end) {
            *error = "bad control identifier " + word;
            return false;
        }
        HWND control = GetDlgItem(page, static_cast<int>(id));
        if (!control) {
            *error = "the page has no control " + word;
            return false;
        }
        // BM_CLICK would reach a hidden or disabled button; a user's click
        // would not.
        const DWORD style = StyleOf(control);
        if (!(style & WS_VISIBLE)) {
            *error = "control " + word + " is hidden";
            return false;
        }
        if (style & WS_DISABLED) {
            *error = "control " + word + " is disabled";
            return false;
        }
        if (!PostMessageA(control, BM_CLICK, 0, 0)) {
            *error = ErrorText("cannot post the click", GetLastError());
            return false;
        }
        return true;
    }

    // The window that takes keyboard input on the page: its focus, or the page.
    HWND KeyboardTarget(HWND page) {
        GUITHREADINFO thread = {};
        thread.cbSize = sizeof(thread);
        if (GetGUIThreadInfo(threadId_, &thread) && thread.hwndFocus &&
            (thread.hwndFocus == page || IsChild(page, thread.hwndFocus)))
            return thread.hwndFocus;
        return page;
    }

    // A key press as the keyboard makes it: WM_KEYDOWN, then WM_KEYUP, posted
    // to the focus, where the dialog's modal loop hands it to the dialog manager.
    bool Key(HWND page, const std::string& name, std::string* error) {
        static const std::map<std::string, UINT> kKeys = {
            {"escape", VK_ESCAPE}, {"enter", VK_RETURN}, {"space", VK_SPACE}, {"tab", VK_TAB},
            {"up", VK_UP},         {"down", VK_DOWN},    {"left", VK_LEFT},   {"right", VK_RIGHT}};
        UINT virtualKey = 0;
        auto found = kKeys.find(name);
        if (found != kKeys.end()) {
            virtualKey = found->second;
        } else if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
            virtualKey = static_cast<UINT>(std::toupper(static_cast<unsigned char>(name[0])));
        } else {
            // Shift+Tab would need the shift key down in the program's key
            // state, which a posted message cannot carry.
            *error = "unknown key " + name;
            return false;
        }
        const UINT scanCode = MapVirtualKeyA(virtualKey, 0 /* MAPVK_VK_TO_VSC */);
        const LPARAM down = 1 | static_cast<LPARAM>(scanCode) << 16;
        const LPARAM up = down | static_cast<LPARAM>(0xC0000000u);
        HWND target = KeyboardTarget(page);
        if (!PostMessageA(target, WM_KEYDOWN, virtualKey, down)) {
            *error = ErrorText("cannot post the key", GetLastError());
            return false;
        }
        // The program may take the key down and close the page before the
        // key up is posted: a key up that finds no window is not an error.
        if (!PostMessageA(target, WM_KEYUP, virtualKey, up) && IsWindow(target)) {
            *error = ErrorText("cannot post the key up", GetLastError());
            return false;
        }
        return true;
    }

    // The caption's close box: the system command it makes.
    bool CloseBox(HWND page, std::string* error) {
        if (!(StyleOf(page) & WS_SYSMENU)) {
            *error = "the page has no close box";
            return false;
        }
        if (!PostMessageA(page, WM_SYSCOMMAND, SC_CLOSE, 0)) {
            *error = ErrorText("cannot post the close command", GetLastError());
            return false;
        }
        return true;
    }

    // The first sight of each page: traced, and captured when asked to.
    void Observe(HWND page, const PageState& state) {
        std::string shot;
        const ControlState* reboot = nullptr;
        for (const ControlState& control : state.controls)
            if (control.id == IDC_REBOOT) reboot = &control;
        switch (state.page) {
        case IDD_WELCOME: shot = "welcome"; break;
        case IDD_PORT: shot = "port"; break;
        case IDD_RIGHT_BUTTON: shot = "right-button"; break;
        case IDD_SUMMARY: shot = "summary"; break;
        case IDD_INSTALL: shot = reboot && reboot->enabled ? "install-done" : "install-working"; break;
        case kMessageBoxPage: shot = "message-box"; break;
        default: return;
        }
        if (!seen_.insert(shot).second) return;
        if (options_.trace) {
            std::string text = "page " + std::to_string(state.page) + " (" + shot + ")\n";
            for (const ControlState& control : state.controls) {
                if (!control.visible) continue;
                text += "  " + control.kind + " " + (control.id == -1 ? std::string("-") : std::to_string(control.id));
                if (control.kind != native::kIconKind && control.kind != native::kBitmapKind &&
                    control.kind != native::kFrameKind)
                    text += " " + native::QuoteWord(control.text);
                if (control.kind == native::kRadioButtonKind || control.kind == native::kCheckBoxKind)
                    text += control.check == BST_CHECKED ? " checked" : " unchecked";
                if (!control.enabled) text += " disabled";
                if (control.focus) text += " focus";
                text += "\n";
            }
            std::fputs(text.c_str(), stderr);
            std::fflush(stderr);
        }
        // The working install page is captured by the hook at the first
        // timer tick, before the work; a request would come too late.
        if (options_.shotsFolder.empty() || shot == "install-working") return;
        std::string error;
        const WPARAM index = ++captures_;
        if (!Settle(index, page, &error)) {
            log_ += "capture of " + shot + ": " + error + "\n";
            return;
        }
        const std::string from = options_.shotsFolder + "\\capture-" + std::to_string(index) + ".bmp";
        const std::string to = options_.shotsFolder + "\\" + shot + ".bmp";
        if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
            log_ += ErrorText("capture of " + shot + " not written", GetLastError()) + "\n";
    }

    WindowsProgramOptions options_;
    UINT requestMessage_ = 0;
    HMODULE module_ = nullptr;
    HHOOK hook_ = nullptr;
    HHOOK textHook_ = nullptr;
    std::string textsPath_;  // the hook's record of the controls' earlier texts
    HANDLE process_ = nullptr;
    HANDLE done_ = nullptr;
    HANDLE holdTimers_ = nullptr;
    DWORD processId_ = 0;
    DWORD threadId_ = 0;
    std::set<std::string> seen_;
    std::set<HWND> painted_;    // the pages seen painted
    std::set<HWND> unpainted_;  // those that stayed unpainted, noted
    unsigned captures_ = 0;
    std::string log_;
    bool cutCopiesShort_ = false;
};

}  // namespace

std::unique_ptr<Program> MakeWindowsProgram(const WindowsProgramOptions& options) {
    return std::make_unique<WindowsProgram>(options);
}
