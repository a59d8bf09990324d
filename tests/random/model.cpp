#include "model.h"

#include "registration.h"
#include "words.h"

#include <cstdio>
#include <map>
#include <set>
#include <vector>

namespace random_runs {

namespace {

// The folders a "Common Programs" of a case may name, and their files.
const char* const kGroups[] = {"%PROGRAMS%", "C:\\PROGS", "C:\\PROGFILE"};

const size_t kRecordedSize = 512;

std::string Folded(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

struct Value {
    std::string name;
    Data data;
};

struct Key {
    bool exists = false;
    std::map<std::string, Value> values;  // by folded name
    std::set<std::string> subkeys;        // folded names of the subkeys not modelled
    const Value* Find(const std::string& name) const {
        auto found = values.find(Folded(name));
        return found == values.end() ? nullptr : &found->second;
    }
    void Set(const std::string& name, const Data& data) { values[Folded(name)] = Value{name, data}; }
    void Erase(const std::string& name) { values.erase(Folded(name)); }
};

struct Node {
    bool folder = false;
    std::string text;
    bool readOnly = false;  // a file's read-only attribute
};

// The machine as far as the setup touches it; everything else is left to
// expect-machine, which fails if it changes.
struct Machine {
    Key service, parameters;
    bool commonProgramsSet = false;  // else the fresh machine's own value
    bool commonProgramsPresent = true;
    Data commonPrograms;
    std::map<std::string, Node> files;  // by scenario path, as the case spells it
    bool cutShort = false;

    Machine() {
        files[kDrivers] = Node{true, ""};
        files["%PROGRAMS%"] = Node{true, ""};
    }
    const Node* File(const std::string& path) const {
        auto found = files.find(path);
        return found == files.end() ? nullptr : &found->second;
    }
    bool IsFolder(const std::string& path) const {
        if (path == "%DISK%" || path == "C:" || path == "%WINDIR%" || path == "%WINDIR%\\SYSTEM32") return true;
        const Node* node = File(path);
        return node && node->folder;
    }
    bool IsFile(const std::string& path) const {
        const Node* node = File(path);
        return node && !node->folder;
    }
    void Delete(const std::string& path) {
        files.erase(path);
        const std::string below = path + "\\";
        for (auto it = files.lower_bound(below); it != files.end() && it->first.compare(0, below.size(), below) == 0;)
            it = files.erase(it);
    }
};

std::string Parent(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

enum class Recorded { Absent, Present, KeptOut };

struct Record {
    bool existed = false;
    std::vector<Recorded> state;
    std::vector<Data> data;
};

enum Page { Welcome = 121, Port = 122, RightButtonPage = 124, Summary = 114, Install = 125 };

const int kNext = 1061, kCancel = 1062, kBack = 1060, kCheck = 1024, kReboot = 1044;

// The install page's advice when the driver could not be put in place.
const char kNotInstalledAdvice[] =
    "The touchscreen was not installed, and nothing was changed on this computer. Click [Close] to end the "
    "setup; there is no need to restart.";

class Writer {
public:
    std::string text;

    void Line(const std::string& line) { text += line + "\n"; }

    void ApplyChange(const Change& change) {
        const std::string key = native::QuoteWord("HKLM\\" + change.key);
        switch (change.kind) {
        case Change::Kind::SetValue:
            Line("reg-set " + key + " " + native::QuoteWord(change.name) + " " + native::ValueText(change.data));
            SetValue(change.key, change.name, change.data);
            break;
        case Change::Kind::DeleteValue:
            if (!KeyThere(change.key)) return;  // a shrunk case may have lost the key
            Line("reg-delete-value " + key + " " + native::QuoteWord(change.name));
            DeleteValue(change.key, change.name);
            break;
        case Change::Kind::DeleteKey:
            Line("reg-delete " + key);
            DeleteKey(change.key);
            break;
        case Change::Kind::WriteFile:
            if (!machine_.IsFolder(Parent(change.path)) || machine_.IsFolder(change.path)) return;
            Line("file " + native::QuoteWord(change.path) + " " + native::QuoteWord(change.text));
            machine_.Delete(change.path);
            machine_.files[change.path] = Node{false, change.text};
            break;
        case Change::Kind::MakeFolder:
            if (!machine_.IsFolder(Parent(change.path)) || machine_.IsFile(change.path)) return;
            Line("mkdir " + native::QuoteWord(change.path));
            machine_.files[change.path] = Node{true, ""};
            break;
        case Change::Kind::Delete:
            Line("delete " + native::QuoteWord(change.path));
            machine_.Delete(change.path);
            break;
        case Change::Kind::ReadOnly:
            if (!machine_.IsFile(change.path)) return;
            Line("read-only " + native::QuoteWord(change.path));
            machine_.files[change.path].readOnly = true;
            break;
        }
    }

    void PlayRun(const Run& run, size_t number) {
        Line("# run " + std::to_string(number));
        for (const Change& change : run.before) ApplyChange(change);
        if (run.cutCopiesShort && !machine_.cutShort) {
            Line("cut-copies-short");
            machine_.cutShort = true;
        }
        Line("snapshot");
        Line("run");
        process_ = Process();
        OpenPage(Welcome);
        for (Act act : run.acts) {
            if (!process_.running) break;
            Do(act);
        }
        // What ends a run whose actions did not.
        if (process_.running) Do(process_.pages.back() == Install ? Act::Reboot : Act::Cancel);
        ExpectMachine();
    }

private:
    struct Process {
        bool running = true;
        std::vector<Page> pages;
        bool portOpened = false, installed = false, settled = false;
        bool notInstalled = false;  // the driver was not put in place: the run was undone
        Record service, parameters;
        uint32_t managed[kManagedCount] = {};
        int focus = 0;  // the control with the focus, 0 when not known
    };

    Machine machine_;
    Process process_;

    // ---- the registry

    Key* KeyAt(const std::string& path) {
        if (path == kService) return &machine_.service;
        if (path == kParameters) return &machine_.parameters;
        return nullptr;
    }

    bool KeyThere(const std::string& path) {
        if (Key* key = KeyAt(path)) return key->exists;
        if (path == kShellFolders) return true;
        const std::string parent = Parent(path);
        Key* owner = KeyAt(parent);
        return owner && owner->exists && owner->subkeys.count(Folded(path.substr(parent.size() + 1)));
    }

    void MakeKey(const std::string& path) {
        if (path == kShellFolders) return;
        if (path == kParameters) MakeKey(kService);
        if (Key* key = KeyAt(path)) {
            key->exists = true;
            return;
        }
        const std::string parent = Parent(path);
        MakeKey(parent);
        KeyAt(parent)->subkeys.insert(Folded(path.substr(parent.size() + 1)));
    }

    void SetValue(const std::string& path, const std::string& name, const Data& data) {
        MakeKey(path);
        if (path == kShellFolders) {
            machine_.commonProgramsSet = true;
            machine_.commonProgramsPresent = true;
            machine_.commonPrograms = data;
        } else if (Key* key = KeyAt(path)) {
            key->Set(name, data);
        }
    }

    void DeleteValue(const std::string& path, const std::string& name) {
        if (path == kShellFolders) {
            machine_.commonProgramsSet = true;
            machine_.commonProgramsPresent = false;
        } else if (Key* key = KeyAt(path)) {
            key->Erase(name);
        }
    }

    void DeleteKey(const std::string& path) {
        if (path == kService) {
            machine_.service = Key();
            machine_.parameters = Key();
        } else if (path == kParameters) {
            machine_.parameters = Key();
        } else {
            const std::string parent = Parent(path);
            if (Key* owner = KeyAt(parent)) owner->subkeys.erase(Folded(path.substr(parent.size() + 1)));
        }
    }

    // ---- the setup's work on the machine

    void RecordKey(const Key& key, const std::vector<std::string>& names, Record* record) {
        record->existed = key.exists;
        record->state.assign(names.size(), Recorded::Absent);
        record->data.assign(names.size(), Data());
        for (size_t i = 0; i < names.size(); ++i) {
            const Value* value = key.exists ? key.Find(names[i]) : nullptr;
            if (!value) continue;
            record->state[i] = value->data.bytes.size() > kRecordedSize ? Recorded::KeptOut : Recorded::Present;
            record->data[i] = value->data;
        }
    }

    static std::vector<std::string> ServiceNames() {
        std::vector<std::string> names;
        for (const Fixed& value : ServiceValues()) names.push_back(value.name);
        return names;
    }

    static std::vector<std::string> ManagedNames() { return std::vector<std::string>(kManaged, kManaged + kManagedCount); }

    void OpenPortPage() {
        Process& p = process_;
        Machine& m = machine_;
        if (!p.portOpened) {
            p.portOpened = true;
            p.installed = m.parameters.exists && m.IsFile(kDriver);
            RecordKey(m.service, ServiceNames(), &p.service);
            RecordKey(m.parameters, ManagedNames(), &p.parameters);
        }
        m.service.exists = true;
        for (size_t i = 0; i < ServiceValues().size(); ++i)
            if (p.service.state[i] != Recorded::KeptOut) m.service.Set(ServiceValues()[i].name, ServiceValues()[i].data);
        if (!m.parameters.exists) {
            m.parameters.exists = true;
            for (int i = 0; i < kManagedCount; ++i) p.managed[i] = kDefaults[i];
            WriteManaged();
            for (const Fixed& value : FixedParameters()) m.parameters.Set(value.name, value.data);
        } else {
            for (int i = 0; i < kManagedCount; ++i) {
                const Value* value = m.parameters.Find(kManaged[i]);
                p.managed[i] = kDefaults[i];
                if (value && value->data.bytes.size() == 4) {
                    uint32_t n = 0;
                    for (int b = 3; b >= 0; --b) n = n << 8 | static_cast<unsigned char>(value->data.bytes[b]);
                    p.managed[i] = n;
                }
            }
        }
    }

    // A complete installation writes the values its record kept out too.
    // False when one of them cannot be written, for want of its key.
    bool WriteKeptOut() {
        Process& p = process_;
        Machine& m = machine_;
        bool written = true;
        for (size_t i = 0; i < ServiceValues().size(); ++i) {
            if (p.service.state[i] != Recorded::KeptOut) continue;
            if (m.service.exists)
                m.service.Set(ServiceValues()[i].name, ServiceValues()[i].data);
            else
                written = false;
        }
        for (int i = 0; i < kManagedCount; ++i) {
            if (p.parameters.state[i] != Recorded::KeptOut) continue;
            if (m.parameters.exists)
                m.parameters.Set(kManaged[i], Data{kDword, Dword(p.managed[i])});
            else
                written = false;
        }
        return written;
    }

    void WriteManaged() {
        for (int i = 0; i < kManagedCount; ++i)
            if (process_.parameters.state.empty() || process_.parameters.state[i] != Recorded::KeptOut)
                machine_.parameters.Set(kManaged[i], Data{kDword, Dword(process_.managed[i])});
    }

    void RestoreKey(Key* key, const std::vector<std::string>& names, const Record& record) {
        if (!record.existed) {
            if (key->subkeys.empty()) *key = Key();
            return;
        }
        if (!key->exists) return;
        for (size_t i = 0; i < names.size(); ++i) {
            if (record.state[i] == Recorded::Absent) key->Erase(names[i]);
            if (record.state[i] == Recorded::Present) key->Set(names[i], record.data[i]);
        }
    }

    void Undo() {
        Process& p = process_;
        Machine& m = machine_;
        if (!p.portOpened) return;
        if (p.installed) {
            RestoreKey(&m.parameters, ManagedNames(), p.parameters);
            RestoreKey(&m.service, ServiceNames(), p.service);
            if (!m.service.exists) m.parameters = Key();
            return;
        }
        if (m.parameters.exists) {
            for (const char* name : kManaged) m.parameters.Erase(name);
            for (const Fixed& value : FixedParameters()) m.parameters.Erase(value.name);
            if (m.parameters.subkeys.empty()) m.parameters = Key();
        }
        if (m.service.exists) {
            for (const Fixed& value : ServiceValues()) m.service.Erase(value.name);
            if (m.service.subkeys.empty() && !m.parameters.exists) m.service = Key();
        }
        if (m.IsFile(kDriver)) m.Delete(kDriver);
    }

    // The Start-menu folder "Common Programs" names, as a path of the case,
    // or "" for none.
    std::string ProgramGroup() const {
        const Machine& m = machine_;
        if (!m.commonProgramsSet) return "%PROGRAMS%";
        if (!m.commonProgramsPresent || m.commonPrograms.bytes.size() > 260) return "";
        const std::string& bytes = m.commonPrograms.bytes;
        return bytes.substr(0, bytes.find('\0'));
    }

    // The install page's work; its status text.
    std::string InstallWork(const std::string& group) {
        Process& p = process_;
        Machine& m = machine_;
        p.settled = true;
        std::string failure;
        bool saved = m.parameters.exists;
        if (saved) WriteManaged();
        const bool sourceFound = m.IsFile("%DISK%\\ZELVOK.SYS");
        bool copied = sourceFound && m.IsFolder(kDrivers) && !m.cutShort && !m.IsFolder(kDriverCopy) &&
                      !m.IsFolder(kDriver);
        if (m.IsFile(kDriverCopy)) m.Delete(kDriverCopy);  // copied over, moved away, or deleted on failure
        if (copied) {
            m.files[kDriver] = Node{false, m.File("%DISK%\\ZELVOK.SYS")->text};
            if (!WriteKeptOut()) saved = false;
        }
        if (!saved) failure = "Parameters not saved";
        if (!copied) {
            if (failure.empty()) failure = sourceFound ? "Cannot write ZELVOK.SYS" : "ZELVOK.SYS not found";
            Undo();
            p.notInstalled = true;
            return failure;
        }
        const std::string folder = group.empty() ? "" : group + "\\QUORVANE";
        bool haveFolder = false;
        if (!group.empty() && (m.File(folder) || m.IsFolder(group))) {
            if (!m.File(folder)) m.files[folder] = Node{true, ""};
            haveFolder = true;
        }
        if (!haveFolder && failure.empty()) failure = group.empty() ? "No Start menu folder" : "Cannot make QUORVANE";
        for (const char* program : kPrograms) {
            if (!haveFolder) continue;
            const Node* source = m.File(std::string("%DISK%\\") + program);
            const std::string target = folder + "\\" + program;
            if (source && !source->folder && m.IsFolder(folder) && !m.IsFolder(target))
                m.files[target] = Node{false, source->text};
            else if (failure.empty())
                failure = source && !source->folder ? std::string("Cannot write ") + program
                                                    : std::string(program) + " not found";
        }
        return failure.empty() ? "Installation Driver OK !!" : failure;
    }

    // ---- the pages

    static const char* PageName(Page page) {
        switch (page) {
        case Welcome: return "IDD_WELCOME";
        case Port: return "IDD_PORT";
        case RightButtonPage: return "IDD_RIGHT_BUTTON";
        case Summary: return "IDD_SUMMARY";
        case Install: return "IDD_INSTALL";
        }
        return "";
    }

    // The controls of a page that Tab stops at, in order.
    static std::vector<int> TabStops(Page page) {
        switch (page) {
        case Welcome: return {kNext, kCancel};
        case Port:
        case Summary: return {kNext, kCancel, kBack};
        case RightButtonPage: return {kNext, kCancel, kBack, kCheck};
        case Install: return {kReboot};
        }
        return {};
    }

    void ShowPage() {
        Process& p = process_;
        const Page page = p.pages.back();
        Line(std::string("page ") + PageName(page));
        if (page == Port) {
            for (uint32_t n = 1; n <= 4; ++n)
                Line(std::string(p.managed[kPort] == n ? "checked" : "unchecked") + " IDC_COM" + std::to_string(n));
        } else if (page == RightButtonPage) {
            Line(std::string(p.managed[kRight] == 1 ? "checked" : "unchecked") + " IDC_RIGHT_BUTTON");
        } else if (page == Summary) {
            const uint32_t port = p.managed[kPort];
            const std::string name = port >= 1 && port <= 4 ? "COM " + std::to_string(port) : " none";
            Line("text IDC_PORT_SETTING " + native::QuoteWord("COM Port Setting : " + name));
            Line(std::string("text IDC_RIGHT_BUTTON_SETTING ") +
                 native::QuoteWord(p.managed[kRight] == 1 ? "Right Button Setting :  ON" : "Right Button Setting : OFF"));
        }
    }

    void OpenPage(Page page) {
        Process& p = process_;
        if (page == Port) OpenPortPage();
        p.pages.push_back(page);
        p.focus = kNext;
        ShowPage();
        if (page != Install) return;
        // The work runs on the page's first tick, which the runners hold
        // until the step that waits for it.
        const std::string group = ProgramGroup();
        Line("disabled IDC_REBOOT");
        Line("hidden IDC_INSTALL_STATUS");
        Line("wait enabled IDC_REBOOT");
        Line("text IDC_INSTALL_STATUS " + native::QuoteWord(InstallWork(group)));
        Line("visible IDC_INSTALL_STATUS");
        if (p.notInstalled) {
            Line("text IDC_INSTALL_ADVICE " + native::QuoteWord(kNotInstalledAdvice));
            Line("text IDC_REBOOT " + native::QuoteWord("Close  (&C)"));
        }
        p.focus = kReboot;
    }

    void Exit(bool restart) {
        Line("exit 0");
        Line(restart ? "restart" : "no-restart");
        process_.running = false;
    }

    // A page closed by Back: the one below shows again as it was left.
    void Back() {
        process_.pages.pop_back();
        process_.focus = 0;
        ShowPage();
    }

    // A Cancel on any page: every page closes, and the run is undone.
    void Cancel() {
        Undo();
        Exit(false);
    }

    // The button `id` of the active page pressed, however it was pressed.
    // False when the page has no such button.
    bool Press(int id) {
        Process& p = process_;
        const Page page = p.pages.back();
        if (page == Install) {
            if (id != kReboot) return false;
            // Nothing installed, nothing to restart for.
            Exit(!p.notInstalled);
            return true;
        }
        if (id == kNext) {
            if (page == Welcome) OpenPage(Port);
            if (page == Port) OpenPage(RightButtonPage);
            if (page == RightButtonPage) OpenPage(Summary);
            if (page == Summary) {
                p.pages.clear();
                OpenPage(Install);
            }
            return true;
        }
        if (id == kCancel) {
            Cancel();
            return true;
        }
        if (id == kBack && page != Welcome) {
            Back();
            return true;
        }
        if (id == kCheck && page == RightButtonPage) {
            p.managed[kRight] = p.managed[kRight] == 1 ? 0 : 1;
            Line(std::string(p.managed[kRight] == 1 ? "checked" : "unchecked") + " IDC_RIGHT_BUTTON");
            return true;
        }
        return false;
    }

    static const char* ControlName(int id) {
        switch (id) {
        case kNext: return "IDC_NEXT";
        case kCancel: return "IDC_CANCEL";
        case kBack: return "IDC_BACK";
        case kCheck: return "IDC_RIGHT_BUTTON";
        case kReboot: return "IDC_REBOOT";
        }
        return "";
    }

    bool OnPage(int id) const {
        for (int stop : TabStops(process_.pages.back()))
            if (stop == id) return true;
        return false;
    }

    void Click(int id) {
        if (!OnPage(id)) return;
        Line(std::string("click ") + ControlName(id));
        const Page page = process_.pages.back();
        const size_t depth = process_.pages.size();
        Press(id);
        // A click leaves the focus on what was clicked, if the page stays.
        if (process_.running && process_.pages.size() == depth && process_.pages.back() == page) process_.focus = 0;
    }

    void PressKey(const std::string& name, int presses) {
        Line("key " + name);
        const Page page = process_.pages.back();
        const size_t depth = process_.pages.size();
        if (presses && !Press(presses)) {
            Line(std::string("page ") + PageName(page));
            return;
        }
        if (!process_.running) return;
        if (process_.pages.size() == depth && process_.pages.back() == page) {
            if (presses) process_.focus = 0;
            Line(std::string("page ") + PageName(page));
        }
    }

    void Do(Act act) {
        Process& p = process_;
        const Page page = p.pages.back();
        const bool wizard = page != Install;
        switch (act) {
        case Act::Next: Click(kNext); break;
        case Act::Back: Click(kBack); break;
        case Act::Cancel: Click(kCancel); break;
        case Act::RightButton: Click(kCheck); break;
        case Act::Reboot: Click(kReboot); break;
        case Act::Com1:
        case Act::Com2:
        case Act::Com3:
        case Act::Com4: {
            if (page != Port) return;
            const uint32_t n = static_cast<uint32_t>(act) - static_cast<uint32_t>(Act::Com1) + 1;
            Line("click IDC_COM" + std::to_string(n));
            p.managed[kPort] = n;
            p.focus = 0;
            for (uint32_t i = 1; i <= 4; ++i)
                Line(std::string(i == n ? "checked" : "unchecked") + " IDC_COM" + std::to_string(i));
            break;
        }
        case Act::Escape: PressKey("escape", 0); break;
        case Act::Close:
            Line("close");
            Line(std::string("page ") + PageName(page));
            break;
        case Act::Enter:
            // The focused push button, or the default one from the check box.
            if (!p.focus) return;
            PressKey("enter", p.focus == kCheck ? kNext : p.focus);
            break;
        case Act::Space:
            if (!p.focus) return;
            PressKey("space", p.focus);
            break;
        case Act::Tab: {
            if (!p.focus) return;
            const std::vector<int> stops = TabStops(page);
            size_t i = 0;
            while (i < stops.size() && stops[i] != p.focus) ++i;
            PressKey("tab", 0);
            p.focus = stops[(i + 1) % stops.size()];
            break;
        }
        case Act::Up:
        case Act::Down:
        case Act::Left:
        case Act::Right: {
            // Only where no radio button or check box could take the focus.
            if (page != Welcome && page != Summary && page != Install) return;
            static const char* const names[] = {"up", "down", "left", "right"};
            PressKey(names[static_cast<int>(act) - static_cast<int>(Act::Up)], 0);
            p.focus = 0;
            break;
        }
        case Act::LetterN:
            if (wizard) PressKey("n", kNext);
            break;
        case Act::LetterC:
            if (wizard) PressKey("c", kCancel);
            if (page == Install) PressKey("c", p.notInstalled ? kReboot : 0);
            break;
        case Act::LetterB:
            if (page == Welcome) PressKey("b", 0);
            if (page == Port || page == RightButtonPage || page == Summary) PressKey("b", kBack);
            break;
        case Act::LetterR:
            if (page == Install) PressKey("r", p.notInstalled ? 0 : kReboot);
            break;
        case Act::LetterX: PressKey("x", 0); break;
        case Act::EndSession:
            Line("end-session");
            Line("no-restart");
            if (!p.settled) {
                p.settled = true;
                Undo();
            }
            p.running = false;
            break;
        case Act::EndSessionSurvived:
            // Once the install page has done its work the run is settled:
            // the page stays, and the program with it.
            Line("end-session survived");
            if (p.settled) {
                Line(std::string("page ") + PageName(page));
                break;
            }
            p.settled = true;
            Undo();
            Exit(false);
            break;
        case Act::EndSessionCalledOff:
            Line("end-session called-off");
            Line(std::string("page ") + PageName(page));
            break;
        }
    }

    // ---- the machine after the run

    void ExpectKey(const char* path, const Key& key, const std::vector<std::string>& names) {
        const std::string shown = native::QuoteWord(std::string("HKLM\\") + path);
        if (!key.exists) {
            Line("expect-no-key " + shown);
            return;
        }
        Line("expect-key " + shown);
        for (const std::string& name : names) {
            const Value* value = key.Find(name);
            if (value)
                Line("expect-reg " + shown + " " + native::QuoteWord(name) + " " + native::ValueText(value->data));
            else
                Line("expect-no-value " + shown + " " + native::QuoteWord(name));
        }
    }

    // A read-only file that the run left alone is checked as the snapshot
    // found it, by expect-machine.
    void ExpectPath(const std::string& path) {
        const Node* node = machine_.File(path);
        if (!node) {
            Line("expect-no-file " + native::QuoteWord(path));
        } else if (node->folder) {
            Line("expect-dir " + native::QuoteWord(path));
        } else {
            Line("expect-file " + native::QuoteWord(path) + " " + native::QuoteWord(node->text));
            if (!node->readOnly) Line("expect-writable " + native::QuoteWord(path));
        }
    }

    void ExpectMachine() {
        ExpectKey(kService, machine_.service, ServiceNames());
        std::vector<std::string> parameters = ManagedNames();
        for (const Fixed& value : FixedParameters()) parameters.push_back(value.name);
        ExpectKey(kParameters, machine_.parameters, parameters);
        ExpectPath(kDrivers);
        ExpectPath(kDriver);
        ExpectPath(kDriverCopy);
        for (const char* group : kGroups) {
            const std::string folder = std::string(group) + "\\QUORVANE";
            ExpectPath(folder);
            if (machine_.IsFolder(folder))
                for (const char* program : kPrograms) ExpectPath(folder + "\\" + program);
        }
        Line("expect-machine");
    }
};

}  // namespace

std::string WriteScenario(const Case& c, size_t* runs) {
    Writer writer;
    writer.Line("# A random case of seed " + std::to_string(c.seed) + " (tests/random-runs --seeds " +
                std::to_string(c.seed) + "-" + std::to_string(c.seed) + "), with the pages and the machine");
    writer.Line("# that the model of the setup predicts after each run.");
    // The diskette's files by texts of their own, so that every copy is known by its bytes.
    for (const char* file : {"ZELVOK.SYS", "PADCLEAR.EXE", "ALIGNPAD.EXE", "SETPAD.EXE"}) {
        Change change;
        change.kind = Change::Kind::WriteFile;
        change.path = std::string("%DISK%\\") + file;
        change.text = std::string(file) + " 1";
        writer.ApplyChange(change);
    }
    if (!c.startIn.empty()) writer.Line("start-in " + native::QuoteWord(c.startIn));
    for (size_t i = 0; i < c.runs.size(); ++i) writer.PlayRun(c.runs[i], i + 1);
    *runs = c.runs.size();
    return writer.text;
}

}  // namespace random_runs
