// The steps of a scenario file:
//
//   run | exit N | page N | click ID | key escape|enter|... | close
//   end-session (a log-off while the program runs; waits for it to end)
//   end-session survived (the windows hear the session end, WM_ENDSESSION
//     TRUE with ENDSESSION_CLOSEAPP, and nothing ends the process: it is to
//     end by itself) | end-session called-off (WM_ENDSESSION FALSE)
//   second-copy (another copy started while the program runs, in the same
//     current directory; fails unless it ends within 30 s with exit code 0)
//   start-in PATH (the runs after it start with PATH as current directory)
//   cut-copies-short (every file copy of the runs after it stops half-way)
//   pose 64-bit-windows|standard-user (the runs after it meet the machine
//   posing so; where it cannot, the file ends as not playable here)
//   text ID "TEXT" | no-text ID "TEXT" | checked ID | unchecked ID
//   was-text ID "TEXT" (the control held TEXT before its current text, since
//   its page opened: a progress text that passed)
//   enabled ID | disabled ID | visible ID | hidden ID
//   shows "TEXT" (a visible control of the page, of any id, shows TEXT)
//   wait <one of these>
//   reg-set KEY NAME dword N | sz "TEXT" | hex(T) BYTES
//   reg-set-w KEY NAME dword N | sz "TEXT" | hex(T) BYTES (the bytes as
//     Windows keeps them, through RegSetValueExW: sz is TEXT in UTF-16)
//   reg-delete KEY | reg-delete-value KEY NAME
//   file PATH "TEXT" | delete PATH | mkdir PATH | read-only PATH
//   expect-reg KEY NAME dword N | sz "TEXT" | hex(T) BYTES
//   expect-reg-w KEY NAME ... (the bytes as Windows keeps them, RegQueryValueExW)
//   expect-no-value KEY NAME | expect-key KEY | expect-no-key KEY
//   expect-file PATH [same-as PATH | "TEXT"] | expect-no-file PATH
//   expect-dir PATH | expect-no-dir PATH | expect-writable PATH
//   restart | no-restart
//   snapshot | expect-machine
//
// restart and no-restart speak of the requests made since the latest run.
// The program's timers tick only during wait, exit and a bare end-session,
// so that a page is read as it first shows, before its first tick, however
// slow the machine.
// reg-set and expect-reg name and read values through the ANSI calls, as
// the setup does; the -w steps through the W calls, whose bytes are those
// Windows keeps.
// snapshot records the whole machine: every key and value of HKLM (each
// value's bytes as Windows keeps them), every folder and file of its
// drives (machine_state.h). From then on the machine
// steps and the expect- steps also say what the machine holds, and
// expect-machine fails on any difference between the machine and the
// snapshot so changed: a key, value, folder or file that came, went or
// changed and that no step named. A file is compared by its bytes where a
// step gave them, else by its size and time of last write, and by its
// read-only attribute: as the snapshot found it, writable for a file that
// came since, unless read-only or expect-writable said otherwise.
// read-only gives a file the read-only attribute; file and delete act on a
// read-only file as on any other, file leaving it writable.
// include FILE (read with the scenario, see scenario.h) plays the steps of
// FILE there; a failing step is reported at its line in that file, after
// the line of the include.
//
// KEY starts with HKLM\; PATH may start with %WINDIR%, %PROGRAMS% or %DISK%.
// A page (N of page) or control (ID) is a name of resource.h or its number;
// page 0 is a message box, whose buttons are IDOK and IDCANCEL.
#include "player.h"

#include "machine_state.h"
#include "utf16.h"
#include "words.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// How long a second copy may take to end: under Wine, starting a program
// alone takes seconds on a loaded machine.
constexpr int kSecondCopyTimeoutMs = 30000;

struct StepError {
    std::string reason;
};

[[noreturn]] void Fail(const std::string& reason) { throw StepError{reason}; }

// A step asks for a machine this one cannot be: the rest is not played.
struct NotPlayable {
    std::string reason;
};

void Need(const Step& step, size_t count) {
    if (step.words.size() != count)
        Fail("takes " + std::to_string(count - 1) + " argument" + (count == 2 ? "" : "s"));
}

long long Number(const std::string& word) {
    char* end = nullptr;
    errno = 0;
    long long value = (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
                          ? std::strtoll(word.c_str() + 2, &end, 16)
                          : std::strtoll(word.c_str(), &end, 10);
    if (word.empty() || !end || *end || errno) Fail("not a number: " + word);
    return value;
}

// ---------------------------------------------------------------- registry

std::string SubKeyOf(const std::string& key) {
    for (const char* root : {"HKLM\\", "HKEY_LOCAL_MACHINE\\"}) {
        std::string prefix = root;
        if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0)
            return key.substr(prefix.size());
    }
    Fail("a key is written from HKLM\\: " + key);
}

struct RegistryValue {
    DWORD type = REG_NONE;
    std::string bytes;
};

std::string DescribeValue(const RegistryValue& value) { return ::DescribeValue(value.type, value.bytes); }

// TYPE DATA words, as in "dword 3", "sz TEXT" or "hex(1) 41,42".
RegistryValue ValueFromWords(const std::string& kind, const std::string& data) {
    RegistryValue value;
    if (kind == "dword") {
        long long number = Number(data);
        if (number < 0 || number > 0xFFFFFFFFLL) Fail("not a dword: " + data);
        value.type = REG_DWORD;
        for (int i = 0; i < 4; ++i) value.bytes += static_cast<char>((number >> (8 * i)) & 0xFF);
        return value;
    }
    if (kind == "sz") {
        value.type = REG_SZ;
        value.bytes = data + '\0';
        return value;
    }
    if (kind.size() > 5 && kind.compare(0, 4, "hex(") == 0 && kind.back() == ')') {
        value.type = static_cast<DWORD>(Number(kind.substr(4, kind.size() - 5)));
        std::stringstream list(data);
        std::string item;
        while (std::getline(list, item, ',')) {
            long long byte = Number("0x" + item);
            if (byte < 0 || byte > 255) Fail("not a byte: " + item);
            value.bytes += static_cast<char>(byte);
        }
        return value;
    }
    Fail("a value is dword N, sz \"TEXT\" or hex(T) BYTES, not " + kind);
}

// A value of a -w step: its bytes as Windows keeps them, sz "TEXT" in UTF-16.
RegistryValue StoredFromWords(const std::string& kind, const std::string& data) {
    if (kind != "sz") return ValueFromWords(kind, data);
    RegistryValue value;
    value.type = REG_SZ;
    value.bytes = Utf16Bytes(data) + std::string(2, '\0');
    return value;
}

void SetValue(const std::string& key, const std::string& name, const RegistryValue& value, bool wide = false) {
    HKEY handle;
    LSTATUS status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, SubKeyOf(key).c_str(), 0, nullptr,
                                     REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &handle, nullptr);
    if (status != ERROR_SUCCESS) Fail("cannot create " + key + ": error " + std::to_string(status));
    // RegSetValueExA and RegSetValueExW count a string's terminating NUL in
    // when the caller left it out and the character after the data is NUL
    // (Windows NT and Wine both do). Bytes that are not NUL after the data
    // keep the value exact.
    std::string data = value.bytes + "\xFF\xFF";
    if (wide)
        status = RegSetValueExW(handle, Utf16Of(name).c_str(), 0, value.type,
                                reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(value.bytes.size()));
    else
        status = RegSetValueExA(handle, name.c_str(), 0, value.type, reinterpret_cast<const BYTE*>(data.data()),
                                static_cast<DWORD>(value.bytes.size()));
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS) Fail("cannot set " + name + ": error " + std::to_string(status));
}

// False when the key is absent; fails the step on other errors.
bool OpenKey(const std::string& key, HKEY* handle, REGSAM access = KEY_READ) {
    LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, SubKeyOf(key).c_str(), 0, access, handle);
    if (status == ERROR_FILE_NOT_FOUND) return false;
    if (status != ERROR_SUCCESS) Fail("cannot open " + key + ": error " + std::to_string(status));
    return true;
}

// False when the value (or its key) is absent. With wide, the bytes as
// Windows keeps them (RegQueryValueExW), else as the ANSI calls read them.
bool QueryValue(const std::string& key, const std::string& name, RegistryValue* value, bool wide = false) {
    HKEY handle;
    if (!OpenKey(key, &handle)) return false;
    const std::basic_string<WCHAR> wideName = Utf16Of(name);
    const auto query = [&](BYTE* data, DWORD* size) {
        return wide ? RegQueryValueExW(handle, wideName.c_str(), nullptr, &value->type, data, size)
                    : RegQueryValueExA(handle, name.c_str(), nullptr, &value->type, data, size);
    };
    DWORD size = 0;
    LSTATUS status = query(nullptr, &size);
    if (status == ERROR_SUCCESS) {
        value->bytes.assign(size, '\0');
        status = query(reinterpret_cast<BYTE*>(value->bytes.data()), &size);
        value->bytes.resize(size);
    }
    RegCloseKey(handle);
    if (status == ERROR_FILE_NOT_FOUND) return false;
    if (status != ERROR_SUCCESS) Fail("cannot read " + name + ": error " + std::to_string(status));
    return true;
}

// ---------------------------------------------------------------- files

std::string ReadFile(const std::string& hostPath) {
    std::string bytes, error;
    if (!ReadHostFile(hostPath, &bytes, &error)) Fail(error);
    return bytes;
}

class Player {
public:
    Player(Program* program, Machine* machine, const PlayOptions& options)
        : program_(program), machine_(machine), options_(options) {}

    void Play(const Step& step) {
        const std::vector<std::string>& w = step.words;
        const std::string& verb = w[0];
        // Only the steps that wait for something let time pass for the
        // program: a page and what it shows are read before its first tick.
        const bool waits = verb == "wait" || verb == "exit" || (verb == "end-session" && w.size() == 1);
        if (program_->Running()) program_->HoldTimers(!waits);
        if (verb == "run") {
            Need(step, 1);
            if (program_->Running()) Fail("the program is already running");
            restartsBeforeRun_ = machine_->RestartRequests();
            std::string error;
            if (!program_->Start(&error)) Fail(error);
        } else if (verb == "exit") {
            Need(step, 2);
            int code = 0;
            if (!program_->WaitExit(options_.timeoutMs, &code)) Fail("the program is still running" + PageSeen());
            if (code != Number(w[1])) Fail("exit code " + std::to_string(code));
        } else if (verb == "page") {
            Need(step, 2);
            int wanted = Identifier(w[1]);
            PageState state;
            WaitUntil([&] { return ReadPage(&state) && state.page == wanted; },
                      [&] { return "the active page is " + PageName(state); });
        } else if (verb == "click" || verb == "key" || verb == "close") {
            Need(step, verb == "close" ? 1 : 2);
            std::string action = verb;
            if (verb == "click") action += " " + std::to_string(Identifier(w[1]));
            if (verb == "key") action += " " + w[1];
            std::string error;
            if (!program_->Act(action, &error)) Fail(error);
        } else if (verb == "end-session" && w.size() == 2) {
            if (w[1] != native::kSessionEndSurvived && w[1] != native::kSessionEndCalledOff)
                Fail(std::string("end-session takes ") + native::kSessionEndSurvived + ", " +
                     native::kSessionEndCalledOff + " or nothing");
            if (!program_->Running()) Fail("the program is not running");
            std::string error;
            if (!program_->TellEndOfSession(w[1] == native::kSessionEndSurvived, &error)) Fail(error);
        } else if (verb == "end-session") {
            Need(step, 1);
            if (!program_->Running()) Fail("the program is not running");
            std::string error;
            if (!program_->EndSession(&error)) Fail(error);
            // Whatever the status: a program the session ends may be ended.
            int code = 0;
            if (!program_->WaitExit(options_.timeoutMs, &code))
                Fail("the program is still running after the end of the session" + PageSeen());
        } else if (verb == "second-copy") {
            Need(step, 1);
            if (!program_->Running()) Fail("the program is not running");
            int code = 0;
            std::string error;
            if (!program_->RunSecondCopy(kSecondCopyTimeoutMs, &code, &error)) Fail(error);
            if (code != 0) Fail("the second copy ended with exit code " + std::to_string(code));
        } else if (verb == "start-in") {
            Need(step, 2);
            if (program_->Running()) Fail("comes before the run it starts");
            std::error_code ec;
            if (!fs::is_directory(Host(w[1]), ec)) Fail("no folder " + w[1]);
            program_->StartIn(machine_->ExpandPath(w[1]));
        } else if (verb == "cut-copies-short") {
            Need(step, 1);
            if (program_->Running()) Fail("comes before the run whose copies it cuts short");
            program_->CutCopiesShort();
        } else if (verb == "pose") {
            Need(step, 2);
            if (std::find(std::begin(kPoses), std::end(kPoses), w[1]) == std::end(kPoses))
                Fail("no such pose: " + w[1]);
            if (program_->Running()) Fail("comes before the runs that meet the pose");
            bool playable = true;
            std::string reason;
            if (!program_->Pose(w[1], &playable, &reason)) Fail(reason);
            if (!playable) throw NotPlayable{reason};
        } else if (verb == "wait") {
            if (w.size() < 2) Fail("wait needs a state step");
            Step inner = step;
            inner.words.erase(inner.words.begin());
            std::string seen;
            WaitUntil([&] { return CheckState(inner, &seen); }, [&] { return seen; });
        } else if (IsStateStep(verb)) {
            std::string seen;
            if (!CheckState(step, &seen)) Fail(seen);
        } else {
            PlayMachineStep(step);
        }
    }

    void Finish() {
        if (program_->Running()) {
            program_->Kill();
            Fail("the scenario ended while the program was still running");
        }
    }

private:
    // A page or control: a name of resource.h, or its number.
    int Identifier(const std::string& word) const {
        const auto named = options_.names.find(word);
        if (named != options_.names.end()) return named->second;
        if (!word.empty() && (std::isalpha(static_cast<unsigned char>(word[0])) || word[0] == '_'))
            Fail("no such name in resource.h: " + word);
        return static_cast<int>(Number(word));
    }

    static bool IsStateStep(const std::string& verb) {
        return verb == "text" || verb == "no-text" || verb == "was-text" || verb == "checked" || verb == "unchecked" ||
               verb == "enabled" || verb == "disabled" || verb == "visible" || verb == "hidden" ||
               verb == "shows";
    }

    template <typename Condition, typename Seen>
    void WaitUntil(Condition holds, Seen seen) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(options_.timeoutMs);
        for (;;) {
            if (holds()) return;
            if (Clock::now() >= deadline) Fail(seen() + " after " + std::to_string(options_.timeoutMs) + " ms");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    bool ReadPage(PageState* state) {
        std::string error;
        if (program_->ReadState(state, &error)) return true;
        *state = PageState();
        return false;
    }

    std::string PageName(const PageState& state) {
        if (!program_->Running()) {
            int code = 0;
            program_->WaitExit(0, &code);
            return "none: the program ended with exit code " + std::to_string(code);
        }
        if (state.page == kNoPage) return "none";
        return state.page == kMessageBoxPage ? "0 (a message box)" : std::to_string(state.page);
    }

    std::string PageSeen() {
        PageState state;
        return ReadPage(&state) ? " on page " + PageName(state) : "";
    }

    // True when the state step holds; otherwise *seen says what was there.
    bool CheckState(const Step& step, std::string* seen) {
        const std::vector<std::string>& w = step.words;
        const std::string& verb = w[0];
        if (verb == "shows") return CheckShows(step, seen);
        const bool hasText = verb == "text" || verb == "no-text" || verb == "was-text";
        if (w.size() != (hasText ? 3u : 2u)) Fail(verb + " takes " + (hasText ? "an identifier and a text" : "an identifier"));
        const int id = Identifier(w[1]);
        PageState state;
        if (!ReadPage(&state)) {
            *seen = "no page: " + PageName(state);
            return false;
        }
        const ControlState* control = nullptr;
        for (const ControlState& c : state.controls)
            if (c.id == id) control = &c;
        if (!control) {
            *seen = "page " + PageName(state) + " has no control " + w[1];
            return false;
        }
        bool holds = false;
        if (verb == "text" || verb == "no-text") {
            holds = (control->text == w[2]) == (verb == "text");
            *seen = "text " + native::QuoteWord(control->text);
        } else if (verb == "was-text") {
            *seen = "earlier texts";
            for (const std::string& earlier : control->earlierTexts) {
                holds = holds || earlier == w[2];
                *seen += " " + native::QuoteWord(earlier);
            }
            if (control->earlierTexts.empty()) *seen += ": none";
        } else if (verb == "checked" || verb == "unchecked") {
            holds = (control->check == BST_CHECKED) == (verb == "checked");
            *seen = control->check == BST_CHECKED ? "checked" : "unchecked";
        } else if (verb == "enabled" || verb == "disabled") {
            holds = control->enabled == (verb == "enabled");
            *seen = control->enabled ? "enabled" : "disabled";
        } else {
            holds = control->visible == (verb == "visible");
            *seen = control->visible ? "visible" : "hidden";
        }
        *seen += " on page " + PageName(state);
        return holds;
    }

    bool CheckShows(const Step& step, std::string* seen) {
        if (step.words.size() != 2) Fail("shows takes a text");
        PageState state;
        if (!ReadPage(&state)) {
            *seen = "no page: " + PageName(state);
            return false;
        }
        for (const ControlState& control : state.controls)
            if (control.visible && control.text == step.words[1]) return true;
        *seen = "page " + PageName(state) + " shows no such text";
        return false;
    }

    std::string Host(const std::string& path) {
        std::string host, error;
        if (!machine_->HostPath(machine_->ExpandPath(path), &host, &error)) Fail(path + ": " + error);
        return host;
    }

    // A path of a step as a path of the machine.
    std::string Windows(const std::string& path) { return NormalPath(machine_->ExpandPath(path)); }

    // Whether a host file is read-only; fails the step when it cannot tell.
    static bool ReadOnly(const std::string& host) {
        bool readOnly = false;
        std::string error;
        if (!ReadHostReadOnly(host, &readOnly, &error)) Fail(error);
        return readOnly;
    }

    static void SetReadOnly(const std::string& host, bool readOnly) {
        std::string error;
        if (!SetHostReadOnly(host, readOnly, &error)) Fail(error);
    }

    // The read-only files at a host path and below it made writable: Windows
    // neither deletes nor overwrites a read-only file.
    static void MakeWritable(const std::string& host) {
        std::error_code ec;
        auto writable = [](const fs::path& path, const fs::file_status& status) {
            if (fs::is_regular_file(status) && ReadOnly(path.string())) SetReadOnly(path.string(), false);
        };
        writable(host, fs::symlink_status(host, ec));
        if (!fs::is_directory(fs::symlink_status(host, ec))) return;
        for (fs::recursive_directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec))
            writable(it->path(), it->symlink_status(ec));
        if (ec) Fail("cannot read " + host + ": " + ec.message());
    }

    // The machine as the latest snapshot found it and the steps since said.
    void ExpectMachine() {
        if (!expected_) Fail("no snapshot was taken");
        MachineState actual;
        std::string error;
        if (!machine_->ReadWhole(&actual, false, &error)) Fail("cannot read the machine: " + error);
        size_t count = 0;
        const std::vector<std::string> shown = Differences(
            *expected_, actual,
            [&](const std::string& path, std::string* bytes) {
                std::string host, why;
                return machine_->HostPath(path, &host, &why) && ReadHostFile(host, bytes, &why);
            },
            5, &count);
        if (count == 0) return;
        std::string text = std::to_string(count) + (count == 1 ? " difference: " : " differences: ");
        for (size_t i = 0; i < shown.size(); ++i) text += (i ? "; " : "") + shown[i];
        if (count > shown.size()) text += "; ...";
        Fail(text);
    }

    // The snapshot expects the value as Windows keeps it now: the bytes an
    // ANSI call wrote or read become UTF-16 there for a string.
    void ExpectStored(const std::string& key, const std::string& name) {
        RegistryValue stored;
        if (!QueryValue(key, name, &stored, true)) Fail("no value " + name + " through RegQueryValueExW");
        expected_->SetValue(SubKeyOf(key), ValueState{name, stored.type, stored.bytes});
    }

    void PlayMachineStep(const Step& step) {
        const std::vector<std::string>& w = step.words;
        const std::string& verb = w[0];
        std::error_code ec;
        if (verb == "reg-set" || verb == "reg-set-w") {
            Need(step, 5);
            const bool wide = verb == "reg-set-w";
            const RegistryValue value = wide ? StoredFromWords(w[3], w[4]) : ValueFromWords(w[3], w[4]);
            SetValue(w[1], w[2], value, wide);
            if (expected_) ExpectStored(w[1], w[2]);
        } else if (verb == "reg-delete") {
            Need(step, 2);
            // The registry calls are the machine's own on either build.
            const std::string subKey = SubKeyOf(w[1]);
            const LSTATUS status = RegDeleteTreeA(HKEY_LOCAL_MACHINE, subKey.c_str());
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
                Fail("cannot delete " + subKey + ": error " + std::to_string(status));
            if (expected_) expected_->DeleteKey(subKey);
        } else if (verb == "reg-delete-value") {
            Need(step, 3);
            if (expected_) expected_->DeleteValue(SubKeyOf(w[1]), w[2]);
            HKEY handle;
            if (!OpenKey(w[1], &handle, KEY_ALL_ACCESS)) return;
            LSTATUS status = RegDeleteValueA(handle, w[2].c_str());
            RegCloseKey(handle);
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
                Fail("cannot delete " + w[2] + ": error " + std::to_string(status));
        } else if (verb == "expect-reg" || verb == "expect-reg-w") {
            Need(step, 5);
            const bool wide = verb == "expect-reg-w";
            RegistryValue expected = wide ? StoredFromWords(w[3], w[4]) : ValueFromWords(w[3], w[4]), actual;
            if (!QueryValue(w[1], w[2], &actual, wide)) Fail("no value " + w[2]);
            if (actual.type != expected.type || actual.bytes != expected.bytes) Fail(DescribeValue(actual));
            if (expected_) ExpectStored(w[1], w[2]);
        } else if (verb == "expect-no-value") {
            Need(step, 3);
            RegistryValue actual;
            if (QueryValue(w[1], w[2], &actual)) Fail(DescribeValue(actual));
            if (expected_) expected_->DeleteValue(SubKeyOf(w[1]), w[2]);
        } else if (verb == "expect-key" || verb == "expect-no-key") {
            Need(step, 2);
            HKEY handle;
            bool exists = OpenKey(w[1], &handle);
            if (exists) RegCloseKey(handle);
            if (exists != (verb == "expect-key")) Fail(exists ? "the key exists" : "no such key");
            if (expected_ && exists) expected_->MakeKey(SubKeyOf(w[1]));
            if (expected_ && !exists) expected_->DeleteKey(SubKeyOf(w[1]));
        } else if (verb == "file") {
            Need(step, 3);
            const std::string host = Host(w[1]);
            if (fs::is_regular_file(fs::symlink_status(host, ec))) MakeWritable(host);
            std::ofstream out(host, std::ios::binary | std::ios::trunc);
            out << w[2];
            if (!out.flush()) Fail("cannot write " + w[1]);
            if (expected_) {
                expected_->SetFile(Windows(w[1]), FileCheck::Bytes, w[2]);
                expected_->SetReadOnly(Windows(w[1]), false);
            }
        } else if (verb == "delete") {
            Need(step, 2);
            const std::string host = Host(w[1]);
            MakeWritable(host);
            fs::remove_all(host, ec);
            if (ec) Fail("cannot delete " + w[1] + ": " + ec.message());
            if (expected_) expected_->DeletePath(Windows(w[1]));
        } else if (verb == "read-only" || verb == "expect-writable") {
            Need(step, 2);
            const std::string host = Host(w[1]);
            if (!fs::is_regular_file(fs::symlink_status(host, ec))) Fail("no file " + w[1]);
            if (verb == "read-only")
                SetReadOnly(host, true);
            else if (ReadOnly(host))
                Fail(w[1] + " is read-only");
            if (expected_) expected_->SetReadOnly(Windows(w[1]), verb == "read-only");
        } else if (verb == "mkdir") {
            Need(step, 2);
            fs::create_directories(Host(w[1]), ec);
            if (ec) Fail("cannot make " + w[1] + ": " + ec.message());
            if (expected_) expected_->MakeFolder(Windows(w[1]));
        } else if (verb == "expect-file") {
            if (w.size() != 2 && w.size() != 3 && !(w.size() == 4 && w[2] == "same-as"))
                Fail("expect-file PATH [same-as PATH | \"TEXT\"]");
            std::string host = Host(w[1]);
            if (!fs::is_regular_file(host, ec)) Fail("no file " + w[1]);
            if (w.size() == 2) {
                if (expected_) expected_->SetFile(Windows(w[1]), FileCheck::Exists, "");
                return;
            }
            std::string wanted = w.size() == 3 ? w[2] : "";
            if (w.size() == 4) {
                std::string other = Host(w[3]);
                if (!fs::is_regular_file(other, ec)) Fail("no file " + w[3]);
                wanted = ReadFile(other);
            }
            const std::string bytes = ReadFile(host);
            if (bytes != wanted)
                Fail(w.size() == 4 ? w[1] + " differs from " + w[3] : "holds " + native::QuoteWord(bytes));
            if (expected_) expected_->SetFile(Windows(w[1]), FileCheck::Bytes, wanted);
        } else if (verb == "expect-no-file") {
            Need(step, 2);
            if (fs::exists(Host(w[1]), ec)) Fail(w[1] + " exists");
            if (expected_) expected_->DeletePath(Windows(w[1]));
        } else if (verb == "expect-dir" || verb == "expect-no-dir") {
            Need(step, 2);
            bool isDir = fs::is_directory(Host(w[1]), ec);
            if (isDir != (verb == "expect-dir")) Fail(isDir ? "the folder exists" : "no folder " + w[1]);
            if (expected_ && isDir) expected_->MakeFolder(Windows(w[1]));
            if (expected_ && !isDir) expected_->DeleteFolder(Windows(w[1]));
        } else if (verb == "snapshot") {
            Need(step, 1);
            expected_ = std::make_unique<MachineState>();
            std::string error;
            if (!machine_->ReadWhole(expected_.get(), false, &error)) Fail("cannot read the machine: " + error);
        } else if (verb == "expect-machine") {
            Need(step, 1);
            ExpectMachine();
        } else if (verb == "restart" || verb == "no-restart") {
            Need(step, 1);
            int requests = machine_->RestartRequests() - restartsBeforeRun_;
            if ((requests > 0) != (verb == "restart"))
                Fail(std::to_string(requests) + " restart request" + (requests == 1 ? "" : "s") +
                     " since the latest run");
        } else {
            Fail("unknown step " + verb);
        }
    }

    Program* program_;
    Machine* machine_;
    PlayOptions options_;
    int restartsBeforeRun_ = 0;
    std::unique_ptr<MachineState> expected_;  // since the latest snapshot
};

}  // namespace

PlayResult PlayScenario(const std::vector<Step>& steps, Program* program, Machine* machine,
                        const PlayOptions& options) {
    Player player(program, machine, options);
    PlayResult result;
    const Step* current = nullptr;
    try {
        for (const Step& step : steps) {
            current = &step;
            player.Play(step);
        }
        current = nullptr;
        player.Finish();
    } catch (const StepError& failure) {
        result.passed = false;
        result.reason = failure.reason;
    } catch (const NotPlayable& refusal) {
        result.passed = false;
        result.playable = false;
        result.reason = refusal.reason;
    }
    if (result.passed) return result;
    if (program->Running()) program->Kill();
    const Step* last = current ? current : (steps.empty() ? nullptr : &steps.back());
    result.line = last ? last->line : 0;
    result.where = last ? last->where : "0";
    result.step = current ? current->text : "(end of scenario)";
    return result;
}

void PrintResult(const std::string& name, const PlayResult& result) {
    if (result.passed)
        std::printf("PASS %s\n", name.c_str());
    else if (!result.playable)
        std::printf("SKIP %s: not playable here: %s\n    at %s: %s\n", name.c_str(), result.reason.c_str(),
                    result.where.c_str(), result.step.c_str());
    else
        std::printf("FAIL %s:%s: %s\n    saw: %s\n", name.c_str(), result.where.c_str(), result.step.c_str(),
                    result.reason.c_str());
}

std::string IndentedTail(const std::string& log, size_t lines) {
    size_t start = log.size();
    for (size_t seen = 0; start > 0 && seen <= lines;) {
        --start;
        if (log[start] == '\n') ++seen;
    }
    std::string tail = log.substr(start == 0 ? 0 : start + 1), out;
    for (size_t i = 0; i < tail.size(); ++i) {
        if (i == 0 || tail[i - 1] == '\n') out += "    | ";
        out += tail[i];
    }
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}
