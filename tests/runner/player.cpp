// Plays a scenario's steps. The steps are the rows of one table, kSteps at
// the end of this file: each row is a step's word, the words it takes,
// whether the program's timers run while it plays, and its handler. The
// runners' --steps prints the table (StepsHelp).
//
// The program's timers tick only during the steps that wait for them (wait,
// exit and a bare end-session), so that a page is read as it first shows,
// before its first tick, however slow the machine.
// restart and no-restart speak of the requests made since the latest run.
// reg-set and expect-reg name and read values through the ANSI calls, as
// the setup does; reg-set-w and expect-reg-w through the W calls, whose
// bytes are those Windows keeps (sz TEXT in UTF-16).
// snapshot records the whole machine: every key and value of HKLM (each
// value's bytes as Windows keeps them), every folder and file of its drives
// (machine_state.h), read whole under Wine, and natively through the record
// of what changes on the machine from then on, so that only what changed
// and what the steps name is read and compared (Machine::Snapshot,
// ReadToCompare). From then on the machine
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
#include "player.h"

#include "machine_state.h"
#include "utf16.h"
#include "words.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

long long Number(const std::string& word) {
    long long number = 0;
    if (!native::ReadNumber(word, &number)) Fail("not a number: " + word);
    return number;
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

using native::RegistryData;

// A value's words TYPE DATA, as in "dword 3", "sz TEXT" or "hex(1) 41,42".
RegistryData ValueFromWords(const std::string& type, const std::string& data) {
    RegistryData value;
    std::string error;
    if (!native::ReadValueWords(type, data, &value, &error)) Fail(error);
    return value;
}

// A value of a -w step: its bytes as Windows keeps them, sz TEXT in UTF-16.
RegistryData StoredFromWords(const std::string& type, const std::string& data) {
    if (type != "sz") return ValueFromWords(type, data);
    RegistryData value;
    value.type = REG_SZ;
    value.bytes = Utf16Bytes(data) + std::string(2, '\0');
    return value;
}

// Through RegSetValueExW when wide, else RegSetValueExA.
void SetValue(const std::string& key, const std::string& name, const RegistryData& value, bool wide) {
    HKEY handle;
    LSTATUS status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, SubKeyOf(key).c_str(), 0, nullptr,
                                     REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &handle, nullptr);
    if (status != ERROR_SUCCESS) Fail("cannot create " + key + ": error " + std::to_string(status));
    // RegSetValueExA, as SetW does RegSetValueExW, counts a string's NUL in
    // when the caller left it out and the character after the data is NUL:
    // bytes that are not keep the value exact.
    const std::string data = value.bytes + "\xFF\xFF";
    status = wide ? SetW(handle, name, value.type, value.bytes)
                  : RegSetValueExA(handle, name.c_str(), 0, value.type, reinterpret_cast<const BYTE*>(data.data()),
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
bool QueryValue(const std::string& key, const std::string& name, RegistryData* value, bool wide = false) {
    HKEY handle;
    if (!OpenKey(key, &handle)) return false;
    const std::basic_string<WCHAR> wideName = Utf16Of(name);
    DWORD type = REG_NONE, size = 0;
    const auto query = [&](BYTE* data) {
        return wide ? RegQueryValueExW(handle, wideName.c_str(), nullptr, &type, data, &size)
                    : RegQueryValueExA(handle, name.c_str(), nullptr, &type, data, &size);
    };
    LSTATUS status = query(nullptr);
    if (status == ERROR_SUCCESS) {
        value->bytes.assign(size, '\0');
        status = query(reinterpret_cast<BYTE*>(value->bytes.data()));
        value->bytes.resize(size);
    }
    value->type = type;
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


// ---------------------------------------------------------------- the steps

class Player;

// One form of a step: a row of kSteps.
struct StepForm {
    const char* word;
    // The words after it, one each: a placeholder in capitals ("ID", "PATH",
    // "\"TEXT\""), which any word fills; lower-case words, of which the word
    // written must be one ("survived|called-off"); or, last, a placeholder
    // ending in "..." for one word or more.
    const char* arguments;
    bool timersRun;  // the program's timers tick while the step plays
    // An action, or a check that fails at once; or a state of the page that
    // holds or not, which the step checks and wait waits for.
    void (Player::*play)(const Step& step);
    bool (Player::*holds)(const Step& step, std::string* seen);
    const char* what;  // for the runners' --steps
};

// The words of a form's arguments.
std::vector<std::string> ArgumentWords(const StepForm& form) {
    std::vector<std::string> words;
    std::istringstream in(form.arguments);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

bool IsRest(const std::string& argument) {
    return argument.size() > 3 && argument.compare(argument.size() - 3, 3, "...") == 0;
}

bool IsLiteral(const std::string& argument) {
    return std::any_of(argument.begin(), argument.end(),
                       [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; });
}

// Whether a step's words are written in this form.
bool Fits(const StepForm& form, const std::vector<std::string>& words) {
    const std::vector<std::string> arguments = ArgumentWords(form);
    const bool rest = !arguments.empty() && IsRest(arguments.back());
    if (rest ? words.size() < arguments.size() + 1 : words.size() != arguments.size() + 1) return false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (!IsLiteral(arguments[i])) continue;
        std::istringstream alternatives(arguments[i]);
        bool one = false;
        for (std::string literal; std::getline(alternatives, literal, '|');) one = one || literal == words[i + 1];
        if (!one) return false;
    }
    return true;
}

class Player {
public:
    Player(Program* program, Machine* machine, const PlayOptions& options)
        : program_(program), machine_(machine), options_(options) {}

    void Play(const Step& step) {
        const StepForm& form = FormOf(step.words);
        // Only the steps that wait for something let time pass for the
        // program: a page and what it shows are read before its first tick.
        if (program_->Running()) program_->HoldTimers(!form.timersRun);
        if (form.play) {
            (this->*form.play)(step);
            return;
        }
        std::string seen;
        if (!(this->*form.holds)(step, &seen)) Fail(seen);
    }

    void Finish() {
        if (program_->Running()) {
            program_->Kill();
            Fail("the scenario ended while the program was still running");
        }
    }

    // ------------------------------------------------ the program

    void Run(const Step&) {
        if (program_->Running()) Fail("the program is already running");
        restartsBeforeRun_ = machine_->RestartRequests();
        std::string error;
        if (options_.runStarts && !options_.runStarts(&error)) Fail(error);
        runTold_ = true;
        if (!program_->Start(&error)) Fail(error);
    }

    void Exit(const Step& step) {
        int code = 0;
        if (!program_->WaitExit(options_.timeoutMs, &code)) Fail("the program is still running" + PageSeen());
        RunEnded(code);
        if (code != Number(step.words[1])) Fail("exit code " + std::to_string(code));
    }

    void Page(const Step& step) {
        const int wanted = Identifier(step.words[1]);
        PageState state;
        WaitUntil([&] { return ReadPage(&state) && state.page == wanted; },
                  [&] { return "the active page is " + PageName(state); });
    }

    void Click(const Step& step) { Act("click " + std::to_string(Identifier(step.words[1]))); }
    void Key(const Step& step) { Act("key " + step.words[1]); }
    void Close(const Step&) { Act("close"); }

    void EndSession(const Step&) {
        if (!program_->Running()) Fail("the program is not running");
        std::string error;
        if (!program_->EndSession(&error)) Fail(error);
        // Whatever the status: a program the session ends may be ended.
        int code = 0;
        if (!program_->WaitExit(options_.timeoutMs, &code))
            Fail("the program is still running after the end of the session" + PageSeen());
        RunEnded(code);
    }

    void TellEndOfSession(const Step& step) {
        if (!program_->Running()) Fail("the program is not running");
        std::string error;
        if (!program_->TellEndOfSession(step.words[1] == native::kSessionEndSurvived, &error)) Fail(error);
    }

    void SecondCopy(const Step&) {
        if (!program_->Running()) Fail("the program is not running");
        int code = 0;
        std::string error;
        if (!program_->RunSecondCopy(kSecondCopyTimeoutMs, &code, &error)) Fail(error);
        if (code != 0) Fail("the second copy ended with exit code " + std::to_string(code));
    }

    void StartIn(const Step& step) {
        if (program_->Running()) Fail("comes before the run it starts");
        std::error_code ec;
        if (!fs::is_directory(Host(step.words[1]), ec)) Fail("no folder " + step.words[1]);
        program_->StartIn(machine_->ExpandPath(step.words[1]));
    }

    void CutCopiesShort(const Step&) {
        if (program_->Running()) Fail("comes before the run whose copies it cuts short");
        program_->CutCopiesShort();
    }

    void Pose(const Step& step) {
        if (program_->Running()) Fail("comes before the runs that meet the pose");
        bool playable = true;
        std::string reason;
        if (!program_->Pose(step.words[1], &playable, &reason)) Fail(reason);
        if (!playable) throw NotPlayable{reason};
    }

    void Wait(const Step& step) {
        Step inner = step;
        inner.words.erase(inner.words.begin());
        const StepForm& form = FormOf(inner.words);
        if (!form.holds) Fail("wait takes a step of the page's state: " + StateWords());
        std::string seen;
        WaitUntil([&] { return (this->*form.holds)(inner, &seen); }, [&] { return seen; });
    }

    // ------------------------------------------------ the page's state

    bool HoldsText(const Step& step, std::string* seen) {
        PageState state;
        const ControlState* control = ControlOf(step, &state, seen);
        if (!control) return false;
        *seen = "text " + native::QuoteWord(control->text) + OnPage(state);
        return (control->text == step.words[2]) == (step.words[0] == "text");
    }

    bool HoldsEarlierText(const Step& step, std::string* seen) {
        PageState state;
        const ControlState* control = ControlOf(step, &state, seen);
        if (!control) return false;
        bool held = false;
        *seen = "earlier texts";
        for (const std::string& earlier : control->earlierTexts) {
            held = held || earlier == step.words[2];
            *seen += " " + native::QuoteWord(earlier);
        }
        if (control->earlierTexts.empty()) *seen += ": none";
        *seen += OnPage(state);
        return held;
    }

    bool HoldsCheck(const Step& step, std::string* seen) {
        PageState state;
        const ControlState* control = ControlOf(step, &state, seen);
        if (!control) return false;
        *seen = (control->check == BST_CHECKED ? "checked" : "unchecked") + OnPage(state);
        return (control->check == BST_CHECKED) == (step.words[0] == "checked");
    }

    bool HoldsEnabled(const Step& step, std::string* seen) {
        PageState state;
        const ControlState* control = ControlOf(step, &state, seen);
        if (!control) return false;
        *seen = (control->enabled ? "enabled" : "disabled") + OnPage(state);
        return control->enabled == (step.words[0] == "enabled");
    }

    bool HoldsVisible(const Step& step, std::string* seen) {
        PageState state;
        const ControlState* control = ControlOf(step, &state, seen);
        if (!control) return false;
        *seen = (control->visible ? "visible" : "hidden") + OnPage(state);
        return control->visible == (step.words[0] == "visible");
    }

    bool HoldsShown(const Step& step, std::string* seen) {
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

    // ------------------------------------------------ the machine

    // The snapshot expects the value as Windows keeps it now: the bytes an
    // ANSI call wrote or read are UTF-16 there for a string.
    void ExpectStored(const std::string& key, const std::string& name) {
        RegistryData stored;
        if (!QueryValue(key, name, &stored, true)) Fail("no value " + name + " through RegQueryValueExW");
        Expect([&](MachineState& state) { state.SetValue(SubKeyOf(key), ValueState{name, stored.type, stored.bytes}); });
    }

    void SetRegistryValue(const Step& step) {
        const std::vector<std::string>& w = step.words;
        const bool wide = w[0] == "reg-set-w";
        const RegistryData value = wide ? StoredFromWords(w[3], w[4]) : ValueFromWords(w[3], w[4]);
        SetValue(w[1], w[2], value, wide);
        if (expected_) ExpectStored(w[1], w[2]);
    }

    void DeleteRegistryKey(const Step& step) {
        // The registry calls are the machine's own on either build.
        const std::string subKey = SubKeyOf(step.words[1]);
        const LSTATUS status = RegDeleteTreeA(HKEY_LOCAL_MACHINE, subKey.c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            Fail("cannot delete " + subKey + ": error " + std::to_string(status));
        Expect([&](MachineState& state) { state.DeleteKey(subKey); });
    }

    void DeleteRegistryValue(const Step& step) {
        const std::vector<std::string>& w = step.words;
        Expect([&](MachineState& state) { state.DeleteValue(SubKeyOf(w[1]), w[2]); });
        HKEY handle;
        if (!OpenKey(w[1], &handle, KEY_ALL_ACCESS)) return;
        LSTATUS status = RegDeleteValueA(handle, w[2].c_str());
        RegCloseKey(handle);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            Fail("cannot delete " + w[2] + ": error " + std::to_string(status));
    }

    void ExpectReg(const Step& step) {
        const std::vector<std::string>& w = step.words;
        const bool wide = w[0] == "expect-reg-w";
        RegistryData expected = wide ? StoredFromWords(w[3], w[4]) : ValueFromWords(w[3], w[4]), actual;
        if (!QueryValue(w[1], w[2], &actual, wide)) Fail("no value " + w[2]);
        if (actual.type != expected.type || actual.bytes != expected.bytes) Fail(native::ValueText(actual));
        if (expected_) ExpectStored(w[1], w[2]);
    }

    void ExpectNoValue(const Step& step) {
        const std::vector<std::string>& w = step.words;
        RegistryData actual;
        if (QueryValue(w[1], w[2], &actual)) Fail(native::ValueText(actual));
        Expect([&](MachineState& state) { state.DeleteValue(SubKeyOf(w[1]), w[2]); });
    }

    // expect-key and expect-no-key.
    void ExpectKey(const Step& step) {
        const std::string& key = step.words[1];
        HKEY handle;
        const bool exists = OpenKey(key, &handle);
        if (exists) RegCloseKey(handle);
        if (exists != (step.words[0] == "expect-key")) Fail(exists ? "the key exists" : "no such key");
        Expect([&](MachineState& state) {
            if (exists)
                state.MakeKey(SubKeyOf(key));
            else
                state.DeleteKey(SubKeyOf(key));
        });
    }

    void File(const Step& step) {
        const std::vector<std::string>& w = step.words;
        const std::string host = Host(w[1]);
        machine_->WillChange(Windows(w[1]), false);
        std::error_code ec;
        if (fs::is_regular_file(fs::symlink_status(host, ec))) MakeWritable(host);
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out << w[2];
        if (!out.flush()) Fail("cannot write " + w[1]);
        Expect([&](MachineState& state) {
            state.SetFile(Windows(w[1]), FileCheck::Bytes, w[2]);
            state.SetReadOnly(Windows(w[1]), false);
        });
    }

    void Delete(const Step& step) {
        const std::string& path = step.words[1];
        const std::string host = Host(path);
        machine_->WillChange(Windows(path), true);
        MakeWritable(host);
        std::error_code ec;
        fs::remove_all(host, ec);
        if (ec) Fail("cannot delete " + path + ": " + ec.message());
        Expect([&](MachineState& state) { state.DeletePath(Windows(path)); });
    }

    // read-only and expect-writable.
    void ReadOnlyAttribute(const Step& step) {
        const std::string& path = step.words[1];
        const std::string host = Host(path);
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(host, ec))) Fail("no file " + path);
        const bool readOnly = step.words[0] == "read-only";
        if (readOnly) {
            machine_->WillChange(Windows(path), false);
            SetReadOnly(host, true);
        } else if (ReadOnly(host)) {
            Fail(path + " is read-only");
        }
        Expect([&](MachineState& state) { state.SetReadOnly(Windows(path), readOnly); });
    }

    void MakeFolder(const Step& step) {
        const std::string& path = step.words[1];
        std::error_code ec;
        const std::string host = Host(path);
        machine_->WillChange(Windows(path), false);
        fs::create_directories(host, ec);
        if (ec) Fail("cannot make " + path + ": " + ec.message());
        Expect([&](MachineState& state) { state.MakeFolder(Windows(path)); });
    }

    // expect-file PATH, expect-file PATH "TEXT" and expect-file PATH same-as PATH.
    void ExpectFile(const Step& step) {
        const std::vector<std::string>& w = step.words;
        std::error_code ec;
        const std::string host = Host(w[1]);
        if (!fs::is_regular_file(host, ec)) Fail("no file " + w[1]);
        if (w.size() == 2) {
            Expect([&](MachineState& state) { state.SetFile(Windows(w[1]), FileCheck::Exists, ""); });
            return;
        }
        std::string wanted = w.size() == 3 ? w[2] : "";
        if (w.size() == 4) {
            const std::string other = Host(w[3]);
            if (!fs::is_regular_file(other, ec)) Fail("no file " + w[3]);
            wanted = ReadFile(other);
        }
        const std::string bytes = ReadFile(host);
        if (bytes != wanted)
            Fail(w.size() == 4 ? w[1] + " differs from " + w[3] : "holds " + native::QuoteWord(bytes));
        Expect([&](MachineState& state) { state.SetFile(Windows(w[1]), FileCheck::Bytes, wanted); });
    }

    void ExpectNoFile(const Step& step) {
        const std::string& path = step.words[1];
        std::error_code ec;
        if (fs::exists(Host(path), ec)) Fail(path + " exists");
        Expect([&](MachineState& state) { state.DeletePath(Windows(path)); });
    }

    // expect-dir and expect-no-dir.
    void ExpectFolder(const Step& step) {
        const std::string& path = step.words[1];
        std::error_code ec;
        const bool isFolder = fs::is_directory(Host(path), ec);
        if (isFolder != (step.words[0] == "expect-dir")) Fail(isFolder ? "the folder exists" : "no folder " + path);
        Expect([&](MachineState& state) {
            if (isFolder)
                state.MakeFolder(Windows(path));
            else
                state.DeleteFolder(Windows(path));
        });
    }

    void Snapshot(const Step&) {
        expected_ = std::make_unique<MachineState>();
        wholeExpected_.reset();
        std::string error;
        if (!machine_->Snapshot(expected_.get(), &error)) Fail("cannot read the machine: " + error);
        if (!options_.bothWays) return;
        wholeExpected_ = std::make_unique<MachineState>();
        if (!machine_->ReadWhole(wholeExpected_.get(), false, &error)) Fail("cannot read the machine: " + error);
    }

    // The machine as the latest snapshot found it and the steps since said.
    void ExpectMachine(const Step&) {
        if (!expected_) Fail("no snapshot was taken");
        MachineState actual;
        std::string error;
        if (!machine_->ReadToCompare(expected_.get(), &actual, &error)) Fail("cannot read the machine: " + error);
        size_t count = 0;
        const std::string text = DifferencesText(*expected_, actual, &count);
        if (wholeExpected_) {
            MachineState whole;
            if (!machine_->ReadWhole(&whole, false, &error)) Fail("cannot read the machine: " + error);
            size_t wholeCount = 0;
            const std::string wholeText = DifferencesText(*wholeExpected_, whole, &wholeCount);
            if (wholeText != text)
                Fail("the machine compared by what changed (" + (count == 0 ? "no difference" : text) +
                     ") and compared whole (" + (wholeCount == 0 ? "no difference" : wholeText) + ") differ");
        }
        if (count > 0) Fail(text);
    }

    // restart and no-restart.
    void Restart(const Step& step) {
        const int requests = machine_->RestartRequests() - restartsBeforeRun_;
        if ((requests > 0) != (step.words[0] == "restart"))
            Fail(std::to_string(requests) + " restart request" + (requests == 1 ? "" : "s") + " since the latest run");
    }

private:
    // What a step said of the machine, kept in the states since the snapshot.
    template <typename Change>
    void Expect(Change change) {
        if (expected_) change(*expected_);
        if (wholeExpected_) change(*wholeExpected_);
    }

    // The differences a comparison found, as the step says them; "" for none.
    std::string DifferencesText(const MachineState& expected, const MachineState& actual, size_t* count) {
        const std::vector<std::string> shown = Differences(
            expected, actual,
            [&](const std::string& path, std::string* bytes) {
                std::string host, why;
                return machine_->HostPath(path, &host, &why) && ReadHostFile(host, bytes, &why);
            },
            5, count);
        if (*count == 0) return "";
        std::string text = std::to_string(*count) + (*count == 1 ? " difference: " : " differences: ");
        for (size_t i = 0; i < shown.size(); ++i) text += (i ? "; " : "") + shown[i];
        if (*count > shown.size()) text += "; ...";
        return text;
    }

    // The program of the latest run has ended with code.
    void RunEnded(int code) {
        if (!runTold_ || !options_.runEnded) return;
        runTold_ = false;
        std::string error;
        if (!options_.runEnded(code, &error)) Fail(error);
    }

    // The form of kSteps that the words are written in.
    static const StepForm& FormOf(const std::vector<std::string>& words);
    // The words of the steps of the page's state, for a message.
    static std::string StateWords();

    // A page or control: a name of resource.h, or its number.
    int Identifier(const std::string& word) const {
        const auto named = options_.names.find(word);
        if (named != options_.names.end()) return named->second;
        if (!word.empty() && (std::isalpha(static_cast<unsigned char>(word[0])) || word[0] == '_'))
            Fail("no such name in resource.h: " + word);
        return static_cast<int>(Number(word));
    }

    void Act(const std::string& action) {
        std::string error;
        if (!program_->Act(action, &error)) Fail(error);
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

    std::string OnPage(const PageState& state) { return " on page " + PageName(state); }

    // The control that a step of the page's state names (its second word),
    // on the active page read into *state; null, with what was there in
    // *seen, when there is no page or no such control.
    const ControlState* ControlOf(const Step& step, PageState* state, std::string* seen) {
        const int id = Identifier(step.words[1]);
        if (!ReadPage(state)) {
            *seen = "no page: " + PageName(*state);
            return nullptr;
        }
        for (const ControlState& control : state->controls)
            if (control.id == id) return &control;
        *seen = "page " + PageName(*state) + " has no control " + step.words[1];
        return nullptr;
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

    Program* program_;
    Machine* machine_;
    PlayOptions options_;
    int restartsBeforeRun_ = 0;
    std::unique_ptr<MachineState> expected_;  // since the latest snapshot
    std::unique_ptr<MachineState> wholeExpected_;  // the same, read whole (bothWays)
    bool runTold_ = false;  // runStarts was told of the latest run, runEnded not yet
};

// Every step of the scenario files. KEY starts with HKLM\; PATH may start
// with %WINDIR%, %PROGRAMS% or %DISK%; a page (N of page) or control (ID) is
// a name of resource.h or its number, page 0 a message box, whose buttons
// are IDOK and IDCANCEL; TYPE DATA is a registry value (words.h).
const StepForm kSteps[] = {
    // The program.
    {"run", "", false, &Player::Run, nullptr, "starts the program"},
    {"exit", "CODE", true, &Player::Exit, nullptr, "waits for the program to end with exit code CODE"},
    {"page", "N", false, &Player::Page, nullptr, "waits for page N to be the active page"},
    {"click", "ID", false, &Player::Click, nullptr, "clicks control ID of the active page"},
    {"key", "KEYSTROKE", false, &Player::Key, nullptr,
     "presses a key on the page's focus: escape, enter, space, tab, up, down, left, right, or a letter"},
    {"close", "", false, &Player::Close, nullptr, "clicks the caption's close box"},
    {"end-session", "", true, &Player::EndSession, nullptr,
     "ends the session (a log-off) while the program runs, and waits for it to end"},
    {"end-session", "survived|called-off", false, &Player::TellEndOfSession, nullptr,
     "tells the windows that the session ends (WM_ENDSESSION TRUE with ENDSESSION_CLOSEAPP) or that its end is "
     "called off (FALSE); nothing ends the process"},
    {"second-copy", "", false, &Player::SecondCopy, nullptr,
     "starts another copy in the same current directory, which must end within 30 s with exit code 0"},
    {"start-in", "PATH", false, &Player::StartIn, nullptr, "the runs after it start in folder PATH"},
    {"cut-copies-short", "", false, &Player::CutCopiesShort, nullptr,
     "every file copy of the runs after it stops half-way"},
    {"pose", "64-bit-windows|standard-user", false, &Player::Pose, nullptr,
     "the runs after it meet the machine posing so; where it cannot, the file ends as not playable here"},
    {"wait", "STEP...", true, &Player::Wait, nullptr, "waits until a step of the page's state holds"},
    // The active page's state.
    {"text", "ID \"TEXT\"", false, nullptr, &Player::HoldsText, "control ID shows TEXT"},
    {"no-text", "ID \"TEXT\"", false, nullptr, &Player::HoldsText, "control ID does not show TEXT"},
    {"was-text", "ID \"TEXT\"", false, nullptr, &Player::HoldsEarlierText,
     "control ID showed TEXT before its current text, since its page opened"},
    {"checked", "ID", false, nullptr, &Player::HoldsCheck, "control ID is checked"},
    {"unchecked", "ID", false, nullptr, &Player::HoldsCheck, "control ID is not checked"},
    {"enabled", "ID", false, nullptr, &Player::HoldsEnabled, "control ID is enabled"},
    {"disabled", "ID", false, nullptr, &Player::HoldsEnabled, "control ID is disabled"},
    {"visible", "ID", false, nullptr, &Player::HoldsVisible, "control ID is visible"},
    {"hidden", "ID", false, nullptr, &Player::HoldsVisible, "control ID is hidden"},
    {"shows", "\"TEXT\"", false, nullptr, &Player::HoldsShown, "a visible control of the page, of any id, shows TEXT"},
    // The machine.
    {"reg-set", "KEY NAME TYPE DATA", false, &Player::SetRegistryValue, nullptr,
     "sets the value NAME of KEY, made if need be, through RegSetValueExA"},
    {"reg-set-w", "KEY NAME TYPE DATA", false, &Player::SetRegistryValue, nullptr,
     "sets the value NAME of KEY to the bytes Windows keeps, through RegSetValueExW (sz TEXT in UTF-16)"},
    {"reg-delete", "KEY", false, &Player::DeleteRegistryKey, nullptr, "deletes KEY and all below it"},
    {"reg-delete-value", "KEY NAME", false, &Player::DeleteRegistryValue, nullptr, "deletes the value NAME of KEY"},
    {"file", "PATH \"TEXT\"", false, &Player::File, nullptr, "writes TEXT as the file PATH, left writable"},
    {"delete", "PATH", false, &Player::Delete, nullptr, "deletes the file or folder PATH and all below it"},
    {"mkdir", "PATH", false, &Player::MakeFolder, nullptr, "makes the folder PATH and those above it"},
    {"read-only", "PATH", false, &Player::ReadOnlyAttribute, nullptr, "gives the file PATH the read-only attribute"},
    {"expect-reg", "KEY NAME TYPE DATA", false, &Player::ExpectReg, nullptr,
     "the value NAME of KEY is TYPE DATA, through RegQueryValueExA"},
    {"expect-reg-w", "KEY NAME TYPE DATA", false, &Player::ExpectReg, nullptr,
     "Windows keeps the value NAME of KEY as TYPE DATA, through RegQueryValueExW (sz TEXT in UTF-16)"},
    {"expect-no-value", "KEY NAME", false, &Player::ExpectNoValue, nullptr, "KEY has no value NAME"},
    {"expect-key", "KEY", false, &Player::ExpectKey, nullptr, "the key KEY is there"},
    {"expect-no-key", "KEY", false, &Player::ExpectKey, nullptr, "the key KEY is not there"},
    {"expect-file", "PATH", false, &Player::ExpectFile, nullptr, "PATH is a file"},
    {"expect-file", "PATH \"TEXT\"", false, &Player::ExpectFile, nullptr, "the file PATH holds TEXT"},
    {"expect-file", "PATH same-as PATH", false, &Player::ExpectFile, nullptr,
     "the file PATH holds what the second holds"},
    {"expect-no-file", "PATH", false, &Player::ExpectNoFile, nullptr, "nothing is at PATH"},
    {"expect-dir", "PATH", false, &Player::ExpectFolder, nullptr, "PATH is a folder"},
    {"expect-no-dir", "PATH", false, &Player::ExpectFolder, nullptr, "PATH is no folder"},
    {"expect-writable", "PATH", false, &Player::ReadOnlyAttribute, nullptr,
     "the file PATH lacks the read-only attribute"},
    {"restart", "", false, &Player::Restart, nullptr, "a restart was requested since the latest run"},
    {"no-restart", "", false, &Player::Restart, nullptr, "no restart was requested since the latest run"},
    {"snapshot", "", false, &Player::Snapshot, nullptr, "records the whole machine"},
    {"expect-machine", "", false, &Player::ExpectMachine, nullptr,
     "the machine is the snapshot with what the steps since said, and nothing else changed"},
};

const StepForm& Player::FormOf(const std::vector<std::string>& words) {
    std::string forms;
    for (const StepForm& form : kSteps) {
        if (words[0] != form.word) continue;
        if (Fits(form, words)) return form;
        forms += std::string(forms.empty() ? "" : " or ") + (*form.arguments ? form.arguments : "nothing");
    }
    if (forms.empty()) Fail("unknown step " + words[0]);
    Fail(words[0] + " takes " + forms);
}

std::string Player::StateWords() {
    std::string words;
    for (const StepForm& form : kSteps)
        if (form.holds) words += std::string(words.empty() ? "" : ", ") + form.word;
    return words;
}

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

std::string StepsHelp() {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const StepForm& form : kSteps)
        lines.emplace_back(std::string(form.word) + (*form.arguments ? " " : "") + form.arguments,
                           std::string(form.what) + (form.timersRun ? " [timers run]" : ""));
    lines.emplace_back("include FILE", "the steps of FILE, a path relative to the file that includes it");
    size_t width = 0;
    for (const auto& line : lines) width = std::max(width, line.first.size());
    std::string help = "The steps of a scenario file, one a line; '#' starts a comment:\n";
    for (const auto& [syntax, what] : lines)
        help += "  " + syntax + std::string(width + 2 - syntax.size(), ' ') + what + "\n";
    help += std::string("KEY starts with HKLM\\; PATH may start with %WINDIR%, %PROGRAMS% or %DISK%.\n") +
            "ID and page N name a control or page as resource.h does, or by number; page 0 is a message box\n"
            "(IDOK, IDCANCEL). A word holding blanks is quoted, with \\\" \\\\ and \\n escapes.\n"
            "TYPE DATA is " + native::ValueSyntax() + " (BYTES: hex digits, comma-separated).\n"
            "[timers run]: the program's timers tick during the step; during the others they are held.\n";
    return help;
}
