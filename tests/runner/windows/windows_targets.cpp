#include "windows_targets.h"

#include "hook_protocol.h"
#include "machine_state.h"
#include "resource.h"
#include "words.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

std::string ErrorText(const std::string& what, DWORD code) { return what + ": error " + std::to_string(code); }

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

// The template a page was built from, known by its controls; 0 when none fits.
int PageNumber(HWND page) {
    if (HasControl(page, IDC_REBOOT)) return IDD_INSTALL;
    if (HasControl(page, IDC_PORT_SETTING)) return IDD_SUMMARY;
    if (HasControl(page, IDC_RIGHT_BUTTON)) return IDD_RIGHT_BUTTON;
    if (HasControl(page, IDC_COM1)) return IDD_PORT;
    if (HasControl(page, IDC_NEXT) && HasControl(page, IDC_CANCEL) && !HasControl(page, IDC_BACK)) return IDD_WELCOME;
    return 0;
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
        for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            ControlState control;
            if (!ReadControl(child, &control, error)) return false;
            state->controls.push_back(control);
        }
        Observe(page, *state);
        return true;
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
        std::string commandLine = options_.endSessionCommand;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info = {};
        if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &info)) {
            *error = ErrorText("cannot start " + options_.endSessionCommand, GetLastError());
            return false;
        }
        // Wine gives no handle for a Unix program.
        if (info.hThread) CloseHandle(info.hThread);
        if (info.hProcess) CloseHandle(info.hProcess);
        return true;
    }

    // The hook, loaded into the program, puts its own CopyFileA in place.
    void HoldTimers(bool hold) override {
        if (holdTimers_) hold ? SetEvent(holdTimers_) : ResetEvent(holdTimers_);
    }

    void CutCopiesShort() override { cutCopiesShort_ = true; }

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
        std::vector<char> block;
        for (const std::string& name : order) {
            std::string entry = name + "=" + variables[name];
            block.insert(block.end(), entry.begin(), entry.end());
            block.push_back('\0');
        }
        block.push_back('\0');
        return block;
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
        return true;
    }

    void Close() {
        if (hook_) UnhookWindowsHookEx(hook_);
        hook_ = nullptr;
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
    HANDLE process_ = nullptr;
    HANDLE done_ = nullptr;
    HANDLE holdTimers_ = nullptr;
    DWORD processId_ = 0;
    DWORD threadId_ = 0;
    std::set<std::string> seen_;
    unsigned captures_ = 0;
    std::string log_;
    bool cutCopiesShort_ = false;
};

// HKEY_LOCAL_MACHINE as this process last read it, kept current by a change
// notification on every key: a key whose notification has not fired since
// it was read still holds what was read. Each notification is armed before
// its key is read, so that a change made while the key is read fires it
// and the key is read again at the next look. A key is read again, values
// and subkeys, when it fired; the subkeys it names are checked to be the
// keys they were, so that one deleted and made anew is read anew. Symbolic
// links (SYSTEM\CurrentControlSet) are kept as links, not followed. The
// first look reads the whole registry (about two seconds under Wine); later
// ones read what changed.
class RegistryMirror {
public:
    ~RegistryMirror() {
        for (auto& [folded, node] : nodes_) Close(&node);
    }

    bool Read(MachineState* state, std::string* error) {
        if (nodes_.empty()) {
            HKEY root;
            LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &root);
            if (status != ERROR_SUCCESS) {
                *error = ErrorText("cannot open HKEY_LOCAL_MACHINE", status);
                return false;
            }
            Node& node = nodes_[""];
            node.key = root;
            Load("", &node);
        } else {
            Refresh();
        }
        state->keys.clear();
        for (const auto& [folded, node] : nodes_) state->keys[folded] = node.state;
        return true;
    }

private:
    struct Node {
        HKEY key = nullptr;        // none for a link, or a key that cannot be opened
        HANDLE changed = nullptr;  // set by the key's notification
        KeyState state;
        std::vector<std::string> subkeys;  // folded paths
    };

    static void Close(Node* node) {
        if (node->key) RegCloseKey(node->key);
        if (node->changed) CloseHandle(node->changed);
        node->key = nullptr;
        node->changed = nullptr;
    }

    // Opens a subkey and loads it. A key whose own name is another path is
    // reached through a symbolic link, and is noted as a link to that path.
    void Open(HKEY parent, const std::string& name, const std::string& path) {
        const std::string folded = FoldedName(path);
        Node& node = nodes_[folded];
        node = Node();
        node.state.path = path;
        HKEY key;
        if (RegOpenKeyExA(parent, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
        const std::string own = OwnPath(key);
        if (!own.empty() && FoldedName(own) != folded) {
            RegCloseKey(key);
            node.state.linkTarget = own;
            return;
        }
        node.key = key;
        Load(folded, &node);
    }

    // The path below HKEY_LOCAL_MACHINE that the system knows a key by
    // (NtQueryKey, KeyNameInformation), or "" where it does not tell.
    static std::string OwnPath(HKEY key) {
        using NtQueryKeyCall = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
        static const auto query = reinterpret_cast<NtQueryKeyCall>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryKey")));
        const int kKeyNameInformation = 3;
        std::vector<char> buffer(4096);
        ULONG length = 0;
        if (!query || query(key, kKeyNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &length) != 0)
            return "";
        ULONG bytes = 0;
        std::memcpy(&bytes, buffer.data(), sizeof bytes);
        const int characters = static_cast<int>(std::min<size_t>(bytes, buffer.size() - 4) / 2);
        std::vector<wchar_t> wide(static_cast<size_t>(characters) + 1, L'\0');
        std::memcpy(wide.data(), buffer.data() + 4, static_cast<size_t>(characters) * 2);
        // As the ANSI calls spell the names the path is compared with.
        std::string name(static_cast<size_t>(characters) * 2 + 1, '\0');
        const int converted = WideCharToMultiByte(CP_ACP, 0, wide.data(), characters, &name[0],
                                               static_cast<int>(name.size()), nullptr, nullptr);
        name.resize(static_cast<size_t>(std::max(converted, 0)));
        const std::string machine = "\\REGISTRY\\MACHINE\\";
        if (FoldedName(name.substr(0, machine.size())) != machine) return "";
        return name.substr(machine.size());
    }

    // Arms the notification, then reads the key's values and subkeys; new
    // subkeys are opened and loaded, gone ones forgotten.
    void Load(const std::string& folded, Node* node) {
        watchesChanged_ = true;
        if (!node->changed) node->changed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ResetEvent(node->changed);
        const bool watched = RegNotifyChangeKeyValue(node->key, FALSE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                                     node->changed, TRUE) == ERROR_SUCCESS;
        if (!watched) unwatched_.insert(folded);
        ReadValues(node->key, &node->state);
        std::vector<std::string> names = SubkeyNames(node->key);
        const std::vector<std::string> before = node->subkeys;
        const std::string path = node->state.path;
        HKEY key = node->key;
        std::vector<std::string> now;
        for (const std::string& name : names) now.push_back(FoldedName(path.empty() ? name : path + "\\" + name));
        // node may move as nodes_ grows: it is not used below.
        for (const std::string& gone : before)
            if (std::find(now.begin(), now.end(), gone) == now.end()) Forget(gone);
        for (size_t i = 0; i < names.size(); ++i) {
            auto there = nodes_.find(now[i]);
            if (there != nodes_.end() && !Deleted(there->second)) continue;
            if (there != nodes_.end()) Forget(now[i]);
            Open(key, names[i], path.empty() ? names[i] : path + "\\" + names[i]);
        }
        nodes_[folded].subkeys = now;
    }

    // A key deleted since it was opened (and perhaps made anew by that name).
    static bool Deleted(const Node& node) {
        if (!node.key) return false;
        return RegQueryInfoKeyA(node.key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr) == ERROR_KEY_DELETED;
    }

    void Forget(const std::string& folded) {
        auto found = nodes_.find(folded);
        if (found == nodes_.end()) return;
        const std::vector<std::string> below = found->second.subkeys;
        Close(&found->second);
        nodes_.erase(found);
        unwatched_.erase(folded);
        watchesChanged_ = true;
        for (const std::string& subkey : below) Forget(subkey);
    }

    static void ReadValues(HKEY key, KeyState* state) {
        state->values.clear();
        DWORD count = 0, longestName = 0, longestData = 0;
        if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName,
                             &longestData, nullptr, nullptr) != ERROR_SUCCESS)
            return;
        std::vector<char> name(longestName + 2);
        std::vector<BYTE> data(longestData + 2);
        for (DWORD i = 0;; ++i) {
            DWORD nameSize = static_cast<DWORD>(name.size()), dataSize = static_cast<DWORD>(data.size()), type = 0;
            LSTATUS status = RegEnumValueA(key, i, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize);
            if (status == ERROR_MORE_DATA) {
                name.resize(name.size() * 2 + 256);
                data.resize(std::max<size_t>(data.size() * 2, dataSize + 2));
                --i;
                continue;
            }
            if (status != ERROR_SUCCESS) break;
            ValueState value{std::string(name.data(), nameSize), type,
                             std::string(reinterpret_cast<char*>(data.data()), dataSize)};
            state->values[FoldedName(value.name)] = value;
        }
    }

    static std::vector<std::string> SubkeyNames(HKEY key) {
        std::vector<std::string> names;
        char name[512];
        for (DWORD i = 0;; ++i) {
            DWORD size = sizeof name;
            if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            names.emplace_back(name, size);
        }
        return names;
    }

    // Reads again every key whose notification fired, or that has none.
    void Refresh() {
        if (watchesChanged_) {
            watches_.clear();
            for (const auto& [folded, node] : nodes_)
                if (node.changed && !unwatched_.count(folded)) watches_.emplace_back(node.changed, folded);
            watchesChanged_ = false;
        }
        std::set<std::string> fired(unwatched_.begin(), unwatched_.end());
        for (size_t first = 0; first < watches_.size(); first += MAXIMUM_WAIT_OBJECTS) {
            const size_t count = std::min<size_t>(MAXIMUM_WAIT_OBJECTS, watches_.size() - first);
            std::vector<HANDLE> events;
            for (size_t i = 0; i < count; ++i) events.push_back(watches_[first + i].first);
            if (WaitForMultipleObjects(static_cast<DWORD>(count), events.data(), FALSE, 0) >= WAIT_OBJECT_0 + count)
                continue;
            for (size_t i = 0; i < count; ++i)
                if (WaitForSingleObject(events[i], 0) == WAIT_OBJECT_0) fired.insert(watches_[first + i].second);
        }
        // A parent before its subkeys; one forgotten on the way is not read.
        for (const std::string& folded : fired) {
            auto node = nodes_.find(folded);
            if (node == nodes_.end() || !node->second.key) continue;
            unwatched_.erase(folded);
            Load(folded, &node->second);
        }
    }

    std::map<std::string, Node> nodes_;           // by folded path; the root is ""
    std::set<std::string> unwatched_;             // keys read at every look
    std::vector<std::pair<HANDLE, std::string>> watches_;
    bool watchesChanged_ = true;
};

RegistryMirror g_registryMirror;

// Adds the folders and files below a folder of the machine, without going
// into links: a reparse point is a folder whose content is not its own.
void ReadFolder(const std::string& folder, const std::string& left, bool withBytes, MachineState* state) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    std::vector<std::string> folders;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        FileState file;
        file.path = folder + "\\" + name;
        if (FoldedName(file.path) == left) continue;
        file.folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (file.folder) {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) folders.push_back(file.path);
        } else {
            file.size = static_cast<uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
            file.time = static_cast<int64_t>(static_cast<uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32 |
                                             found.ftLastWriteTime.dwLowDateTime);
            std::string error;
            if (withBytes && file.size <= kKeptFileSize && ReadHostFile(file.path, &file.bytes, &error))
                file.haveBytes = true;
        }
        state->AddRead(std::move(file));
    } while (FindNextFileA(search, &found));
    FindClose(search);
    for (const std::string& inner : folders) ReadFolder(inner, left, withBytes, state);
}

class WindowsMachine : public Machine {
public:
    explicit WindowsMachine(std::string disk) : disk_(std::move(disk)) {
        char directory[MAX_PATH] = "";
        UINT length = GetWindowsDirectoryA(directory, MAX_PATH);
        if (length > 0 && length < MAX_PATH) windows_ = directory;
        programs_ = ReadCommonPrograms();
    }

    std::string ExpandPath(const std::string& path) override {
        const std::pair<const char*, const std::string*> variables[] = {
            {"%WINDIR%", &windows_}, {"%PROGRAMS%", &programs_}, {"%DISK%", &disk_}};
        for (const auto& [name, value] : variables) {
            size_t length = std::strlen(name);
            if (path.size() >= length && lstrcmpiA(path.substr(0, length).c_str(), name) == 0)
                return *value + path.substr(length);
        }
        return path;
    }

    // The runner runs on the machine itself: its paths are the machine's.
    bool HostPath(const std::string& windowsPath, std::string* hostPath, std::string* error) override {
        if (windowsPath.empty() || windowsPath.size() >= MAX_PATH || windowsPath.find('%') != std::string::npos) {
            *error = "not a path of the machine";
            return false;
        }
        *hostPath = windowsPath;
        return true;
    }

    int RestartRequests() override {
        // ExitWindowsEx returns once it has started the session's end, as on
        // Windows: the stand-in may still be writing its record.
        WaitForSessionEnds(5000);
        std::ifstream in(SessionEndLogPath(), std::ios::binary);
        int count = 0;
        std::string line;
        while (std::getline(in, line))
            if (IsRestartRequest(line)) ++count;
        return count;
    }

    // Drive C: and the diskette's. The session-end stand-in's record is the
    // runner's, not the machine's: it is left out. So are the keys that
    // Wine's display driver and device manager write again whenever a
    // program opens a desktop (display and monitor classes, device
    // interfaces, a counter of their changes): the setup neither reads nor
    // writes them, and they change between any two looks.
    bool ReadWhole(MachineState* state, bool withBytes, std::string* error) override {
        *state = MachineState();
        if (!g_registryMirror.Read(state, error)) return false;
        static const char* const kSystemsOwn[] = {"CONTROL\\CLASS", "CONTROL\\DEVICECLASSES", "CONTROL\\VIDEO",
                                                  "CONTROL\\SERVICECURRENT", "HARDWARE PROFILES", "ENUM"};
        for (auto key = state->keys.begin(); key != state->keys.end();) {
            bool own = key->first.compare(0, 9, "HARDWARE\\") == 0;
            for (const char* controlSet : {"SYSTEM\\CURRENTCONTROLSET\\", "SYSTEM\\CONTROLSET001\\"})
                for (const char* below : kSystemsOwn) {
                    const std::string tree = std::string(controlSet) + below;
                    own = own || key->first == tree || key->first.compare(0, tree.size() + 1, tree + "\\") == 0;
                }
            key = own ? state->keys.erase(key) : std::next(key);
        }
        const std::string left = FoldedName(SessionEndLogPath());
        for (const std::string& drive : {std::string("C:"), disk_}) ReadFolder(drive, left, withBytes, state);
        return true;
    }

private:
    static bool SessionEndRunning() {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return false;
        PROCESSENTRY32 entry = {};
        entry.dwSize = sizeof(entry);
        bool running = false;
        for (BOOL more = Process32First(snapshot, &entry); more && !running; more = Process32Next(snapshot, &entry))
            running = lstrcmpiA(entry.szExeFile, "wineboot.exe") == 0;
        CloseHandle(snapshot);
        return running;
    }

    static void WaitForSessionEnds(DWORD timeoutMs) {
        const DWORD start = GetTickCount();
        while (SessionEndRunning() && GetTickCount() - start < timeoutMs) Sleep(10);
    }

    // The "Common Programs" folder of the machine as it was made, read
    // before a scenario changes it.
    static std::string ReadCommonPrograms() {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                          0, KEY_READ, &key) != ERROR_SUCCESS)
            return "";
        char value[MAX_PATH + 1] = "";
        DWORD size = MAX_PATH, type = 0;
        LSTATUS status =
            RegQueryValueExA(key, "Common Programs", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS || type != REG_SZ) return "";
        value[std::min<DWORD>(size, MAX_PATH)] = '\0';
        return value;
    }

    std::string disk_, windows_, programs_;
};

}  // namespace

std::string SessionEndLogPath() {
    char directory[MAX_PATH] = "";
    UINT length = GetWindowsDirectoryA(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "";
    return std::string(directory) + "\\session-end.log";
}

// Wine asks for a shut-down with --shutdown; --end-session alone, or --kill
// when forced, ends the session for a restart.
bool IsRestartRequest(const std::string& arguments) {
    std::istringstream words(arguments);
    bool ends = false, shutdown = false;
    std::string word;
    while (words >> word) {
        if (word == "--end-session" || word == "--kill") ends = true;
        if (word == "--shutdown") shutdown = true;
    }
    return ends && !shutdown;
}

bool ReadHostFile(const std::string& path, std::string* bytes, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
        bytes->clear();
        *error = "cannot read " + path;
        return false;
    }
    *bytes = text.str();
    return true;
}

std::unique_ptr<Program> MakeWindowsProgram(const WindowsProgramOptions& options) {
    return std::make_unique<WindowsProgram>(options);
}

std::unique_ptr<Machine> MakeWindowsMachine(const std::string& disk) {
    return std::make_unique<WindowsMachine>(disk);
}
