#include "model.h"

#include "registration.h"
#include "words.h"

#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <vector>

namespace random_runs {

namespace {

// The folders a "Common Programs" of a case may name, and their files.
const char* const kGroups[] = {"%PROGRAMS%", "C:\\PROGS", "C:\\PROGFILE"};

// A value larger than this, as Windows keeps it, is kept out of the run's
// record: a run that can still be cancelled leaves it as it was.
const size_t kRecordedSize = 512;

// ---------------------------------------------------------------- values

// Windows keeps the text of a string in UTF-16: the ANSI calls convert it
// through the machine's code page, 1252 on the machines of the random runs.
// The cases' strings set through the ANSI calls hold ASCII, and those set
// through the W calls ASCII and letters that code page lacks.
bool IsString(const Data& data) { return data.type == 1 || data.type == 2 || data.type == 7; }

// A value set through RegSetValueExA, as Windows keeps it.
Data Stored(const Data& ansi) {
    if (!IsString(ansi)) return ansi;
    Data stored{ansi.type, ""};
    for (char c : ansi.bytes) stored.bytes += std::string{c, '\0'};
    return stored;
}

// A value as RegQueryValueExA reads it: each character of the text that code
// page 1252 lacks read as '?', a last odd byte none.
Data AnsiView(const Data& stored) {
    if (!IsString(stored)) return stored;
    Data ansi{stored.type, ""};
    for (size_t i = 0; i + 1 < stored.bytes.size(); i += 2) {
        const unsigned unit = static_cast<unsigned char>(stored.bytes[i]) | static_cast<unsigned char>(stored.bytes[i + 1]) << 8;
        ansi.bytes += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return ansi;
}

// The two words of a value as Windows keeps it, for reg-set-w and
// expect-reg-w, whose sz is a text in UTF-16: sz "TEXT" for a REG_SZ of
// printable ASCII and one final NUL, another string as hex(T) BYTES.
std::string StoredWords(const Data& stored) {
    if (!IsString(stored)) return native::ValueText(stored);
    const Data ansi = AnsiView(stored);
    if (stored.type == 1 && Stored(ansi).bytes == stored.bytes && native::ValueWords(ansi)[0] == "sz")
        return native::ValueText(ansi);
    std::string words = "hex(" + std::to_string(stored.type) + ") ";
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < stored.bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(stored.bytes[i]);
        words += std::string(i ? "," : "") + kDigits[b >> 4] + kDigits[b & 15];
    }
    return stored.bytes.empty() ? words + "\"\"" : words;
}

// The install page's advice when the driver could not be put in place.
const char kNotInstalledAdvice[] =
    "The touchscreen was not installed, and nothing was changed on this computer. Click [Close] to end the "
    "setup; there is no need to restart.";

// ---------------------------------------------------------------- the scenario

// The scenario text the model writes: a step a line, each word written as
// the scenario files read it (words.h).
class ScenarioWriter {
public:
    void Comment(const std::string& text) { text_ += "# " + text + "\n"; }

    void Step(std::initializer_list<std::string> words) { text_ += Words(words) + "\n"; }

    // A step whose last two words are a registry value, TYPE DATA.
    void Step(std::initializer_list<std::string> words, const Data& value) {
        text_ += Words(words) + " " + native::ValueText(value) + "\n";
    }

    // A step of the W calls: its value as Windows keeps it.
    void StoredStep(std::initializer_list<std::string> words, const Data& stored) {
        text_ += Words(words) + " " + StoredWords(stored) + "\n";
    }

    const std::string& Text() const { return text_; }

private:
    static std::string Words(std::initializer_list<std::string> words) {
        std::string line;
        for (const std::string& word : words) line += (line.empty() ? "" : " ") + native::QuoteWord(word);
        return line;
    }

    std::string text_;
};

std::string Key(const std::string& path) { return "HKLM\\" + path; }

// ---------------------------------------------------------------- the machine

std::string Folded(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

// "C:\PROGS" gives "C:". A path without a backslash gives itself.
std::string Parent(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

struct Value {
    std::string name;
    Data data;  // as Windows keeps it
};

struct RegistryKey {
    bool exists = false;
    std::map<std::string, Value> values;  // by folded name
    // What matters of them is whether there are any: a key that still has one is kept when a run
    // is undone.
    std::set<std::string> subkeys;        // folded names of the subkeys not modelled
    const Value* Find(const std::string& name) const {
        auto found = values.find(Folded(name));
        return found == values.end() ? nullptr : &found->second;
    }
    // Replaces the spelling of the name along with the data when the value is already there under
    // another case.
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
    RegistryKey service, parameters;
    bool commonProgramsSet = false;  // else the fresh machine's own value
    bool commonProgramsPresent = true;
    Data commonPrograms;
    // Paths are compared byte by byte, with no folding of case. Delete also relies on the map
    // being sorted.
    std::map<std::string, Node> files;  // by scenario path, as the case spells it
    // Once set it stays for the rest of the case, so later runs cannot copy the driver either.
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
        if (path == kDisk || path == "C:" || path == "%WINDIR%" || path == "%WINDIR%\\SYSTEM32") return true;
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

    RegistryKey* KeyAt(const std::string& path) {
        if (path == kServiceKey) return &service;
        if (path == kParametersKey) return &parameters;
        return nullptr;
    }

    bool KeyThere(const std::string& path) {
        if (RegistryKey* key = KeyAt(path)) return key->exists;
        if (path == kShellFoldersKey) return true;
        const std::string parent = Parent(path);
        RegistryKey* owner = KeyAt(parent);
        return owner && owner->exists && owner->subkeys.count(Folded(path.substr(parent.size() + 1)));
    }

    void MakeKey(const std::string& path) {
        if (path == kShellFoldersKey) return;
        if (path == kParametersKey) MakeKey(kServiceKey);
        if (RegistryKey* key = KeyAt(path)) {
            key->exists = true;
            return;
        }
        const std::string parent = Parent(path);
        MakeKey(parent);
        KeyAt(parent)->subkeys.insert(Folded(path.substr(parent.size() + 1)));
    }

    void SetValue(const std::string& path, const std::string& name, const Data& data) {
        MakeKey(path);
        if (path == kShellFoldersKey) {
            commonProgramsSet = true;
            commonProgramsPresent = true;
            commonPrograms = data;
        } else if (RegistryKey* key = KeyAt(path)) {
            key->Set(name, data);
        }
    }

    void DeleteValue(const std::string& path, const std::string& name) {
        if (path == kShellFoldersKey) {
            commonProgramsSet = true;
            commonProgramsPresent = false;
        } else if (RegistryKey* key = KeyAt(path)) {
            key->Erase(name);
        }
    }

    void DeleteKey(const std::string& path) {
        if (path == kServiceKey) {
            service = RegistryKey();
            parameters = RegistryKey();
        } else if (path == kParametersKey) {
            parameters = RegistryKey();
        } else {
            const std::string parent = Parent(path);
            if (RegistryKey* owner = KeyAt(parent)) owner->subkeys.erase(Folded(path.substr(parent.size() + 1)));
        }
    }
};

// ---------------------------------------------------------------- the pages

// The controls, as resource.h names them.
const char kNext[] = "IDC_NEXT", kCancel[] = "IDC_CANCEL", kBack[] = "IDC_BACK";
const char kRightButtonBox[] = "IDC_RIGHT_BUTTON", kReboot[] = "IDC_REBOOT";

std::string PortButton(uint32_t port) { return "IDC_COM" + std::to_string(port); }

enum class Page { Welcome, Port, RightButton, Summary, Install };

struct PageRow {
    Page page;
    const char* name;                    // as resource.h names it
    std::vector<const char*> tabStops;  // the controls Tab stops at, in order
};

const PageRow kPages[] = {
    {Page::Welcome, "IDD_WELCOME", {kNext, kCancel}},
    {Page::Port, "IDD_PORT", {kNext, kCancel, kBack}},
    {Page::RightButton, "IDD_RIGHT_BUTTON", {kNext, kCancel, kBack, kRightButtonBox}},
    {Page::Summary, "IDD_SUMMARY", {kNext, kCancel, kBack}},
    {Page::Install, "IDD_INSTALL", {kReboot}},
};

const PageRow& RowOf(Page page) {
    for (const PageRow& row : kPages)
        if (row.page == page) return row;
    return kPages[0];  // not reached: every page has its row
}

// ---------------------------------------------------------------- the rules

// How the run found a value it will write, when the port page first opened.
struct Recorded {
    enum class State { Absent, Present, KeptOut } state = State::Absent;
    Data data;  // Present: the value as it was
};

struct Record {
    bool existed = false;                     // the key
    std::map<std::string, Recorded> values;  // by name, as the rows spell it
};

// The setup's rules, applied to the machine as a case's changes and a
// user's actions come, and written as the scenario's steps.
class Model {
public:
    explicit Model(ScenarioWriter* out) : out_(*out) {}

    // A change of the machine between runs: its step, unless the machine
    // as modelled cannot take it (a shrunk case may have lost what it needs).
    void ApplyChange(const Change& change) {
        Machine& m = machine_;
        switch (change.kind) {
        case Change::Kind::SetValue:
            if (change.wide) {
                out_.StoredStep({"reg-set-w", Key(change.key), change.name}, change.data);
                m.SetValue(change.key, change.name, change.data);
            } else {
                out_.Step({"reg-set", Key(change.key), change.name}, change.data);
                m.SetValue(change.key, change.name, change.key == kShellFoldersKey ? change.data : Stored(change.data));
            }
            break;
        case Change::Kind::DeleteValue:
            if (!m.KeyThere(change.key)) return;
            out_.Step({"reg-delete-value", Key(change.key), change.name});
            m.DeleteValue(change.key, change.name);
            break;
        case Change::Kind::DeleteKey:
            out_.Step({"reg-delete", Key(change.key)});
            m.DeleteKey(change.key);
            break;
        case Change::Kind::WriteFile:
            if (!m.IsFolder(Parent(change.path)) || m.IsFolder(change.path)) return;
            out_.Step({"file", change.path, change.text});
            m.Delete(change.path);
            m.files[change.path] = Node{false, change.text};
            break;
        case Change::Kind::MakeFolder:
            if (!m.IsFolder(Parent(change.path)) || m.IsFile(change.path)) return;
            out_.Step({"mkdir", change.path});
            m.files[change.path] = Node{true, ""};
            break;
        case Change::Kind::Delete:
            out_.Step({"delete", change.path});
            m.Delete(change.path);
            break;
        case Change::Kind::ReadOnly:
            if (!m.IsFile(change.path)) return;
            out_.Step({"read-only", change.path});
            m.files[change.path].readOnly = true;
            break;
        }
    }

    void PlayRun(const Run& run, size_t number) {
        out_.Comment("run " + std::to_string(number));
        for (const Change& change : run.before) ApplyChange(change);
        if (run.cutCopiesShort && !machine_.cutShort) {
            out_.Step({"cut-copies-short"});
            machine_.cutShort = true;
        }
        out_.Step({"snapshot"});
        out_.Step({"run"});
        process_ = Process();
        OpenPage(Page::Welcome);
        for (Act act : run.acts) {
            if (!process_.running) break;
            Do(act);
        }
        // What ends a run whose actions did not.
        if (process_.running) Do(process_.pages.back() == Page::Install ? Act::Reboot : Act::Cancel);
        ExpectMachine();
    }

private:
    struct Process {
        bool running = true;
        std::vector<Page> pages;  // open, the bottom first
        bool portOpened = false;  // the port page opened once in this run
        bool installed = false;   // an installed driver was there when it first opened
        bool settled = false;     // the install page's work ran, or the run was undone by the session's end
        bool notInstalled = false;  // the driver was not put in place: the run was undone
        Record service, parameters;
        std::map<std::string, uint32_t> settings;  // by managed value's name
        std::string focus;  // the control with the focus, "" when not known
    };

    Machine machine_;
    Process process_;
    ScenarioWriter& out_;

    uint32_t Setting(const char* name) { return process_.settings[name]; }

    // ---- the setup's work on the machine

    static void RecordKey(const RegistryKey& key, const std::vector<std::string>& names, Record* record) {
        record->existed = key.exists;
        record->values.clear();
        for (const std::string& name : names) {
            Recorded& recorded = record->values[name];
            const Value* value = key.exists ? key.Find(name) : nullptr;
            if (!value) continue;
            recorded.state = value->data.bytes.size() > kRecordedSize ? Recorded::State::KeptOut
                                                                     : Recorded::State::Present;
            recorded.data = value->data;
        }
    }

    static bool KeptOut(const Record& record, const std::string& name) {
        auto found = record.values.find(name);
        return found != record.values.end() && found->second.state == Recorded::State::KeptOut;
    }

    // The port page's opening: the run's record at its first, then the
    // service's values, and the Parameters key made with the defaults or
    // its managed values read (a value of 4 bytes of any type, else the
    // default).
    void OpenPortPage() {
        Process& p = process_;
        Machine& m = machine_;
        if (!p.portOpened) {
            p.portOpened = true;
            p.installed = m.parameters.exists && m.IsFile(kDriver);
            RecordKey(m.service, ServiceValueNames(), &p.service);
            RecordKey(m.parameters, ManagedValueNames(), &p.parameters);
        }
        m.service.exists = true;
        for (const FixedValue& value : ServiceValues())
            if (!KeptOut(p.service, value.name)) m.service.Set(value.name, Stored(value.data));
        if (!m.parameters.exists) {
            m.parameters.exists = true;
            for (const ManagedValue& value : ManagedValues()) p.settings[value.name] = value.byDefault;
            WriteManaged();
            for (const FixedValue& value : FixedParameters()) m.parameters.Set(value.name, Stored(value.data));
            return;
        }
        for (const ManagedValue& managed : ManagedValues()) {
            const Value* value = m.parameters.Find(managed.name);
            uint32_t n = managed.byDefault;
            // Read through RegQueryValueExA: a string as its ANSI text.
            const Data read = value ? AnsiView(value->data) : Data();
            if (value && read.bytes.size() == 4) {
                n = 0;
                for (int b = 3; b >= 0; --b) n = n << 8 | static_cast<unsigned char>(read.bytes[b]);
            }
            p.settings[managed.name] = n;
        }
    }

    // The settings written, but for the values kept out of the record.
    void WriteManaged() {
        for (const ManagedValue& value : ManagedValues())
            if (!KeptOut(process_.parameters, value.name))
                machine_.parameters.Set(value.name, Dword(Setting(value.name)));
    }

    // A complete installation writes the values its record kept out too.
    // False when one of them cannot be written, for want of its key.
    bool WriteKeptOut() {
        Process& p = process_;
        Machine& m = machine_;
        bool written = true;
        for (const FixedValue& value : ServiceValues()) {
            if (!KeptOut(p.service, value.name)) continue;
            if (m.service.exists)
                m.service.Set(value.name, Stored(value.data));
            else
                written = false;
        }
        for (const ManagedValue& value : ManagedValues()) {
            if (!KeptOut(p.parameters, value.name)) continue;
            if (m.parameters.exists)
                m.parameters.Set(value.name, Dword(Setting(value.name)));
            else
                written = false;
        }
        return written;
    }

    // A key as the record found it: the values that were absent deleted,
    // those present written back, those kept out left; a key the run made
    // deleted, unless it has subkeys.
    static void RestoreKey(RegistryKey* key, const Record& record) {
        if (!record.existed) {
            if (key->subkeys.empty()) *key = RegistryKey();
            return;
        }
        if (!key->exists) return;
        for (const auto& [name, recorded] : record.values) {
            if (recorded.state == Recorded::State::Absent) key->Erase(name);
            if (recorded.state == Recorded::State::Present) key->Set(name, recorded.data);
        }
    }

    // A run undone, as a Cancel undoes it: an earlier installation put back
    // as the record found it; else the registration removed, with the
    // driver file.
    void Undo() {
        Process& p = process_;
        Machine& m = machine_;
        if (!p.portOpened) return;
        if (p.installed) {
            RestoreKey(&m.parameters, p.parameters);
            RestoreKey(&m.service, p.service);
            if (!m.service.exists) m.parameters = RegistryKey();
            return;
        }
        if (m.parameters.exists) {
            for (const ManagedValue& value : ManagedValues()) m.parameters.Erase(value.name);
            for (const FixedValue& value : FixedParameters()) m.parameters.Erase(value.name);
            if (m.parameters.subkeys.empty()) m.parameters = RegistryKey();
        }
        if (m.service.exists) {
            for (const FixedValue& value : ServiceValues()) m.service.Erase(value.name);
            if (m.service.subkeys.empty() && !m.parameters.exists) m.service = RegistryKey();
        }
        if (m.IsFile(kDriver)) m.Delete(kDriver);
    }

    // The Start-menu folder "Common Programs" names, as a path of the case,
    // or "" for none.
    std::string ProgramGroup() const {
        const Machine& m = machine_;
        if (!m.commonProgramsSet) return "%PROGRAMS%";
        // Data of up to 260 bytes is used; with 261 the setup goes on as if there were no folder.
        if (!m.commonProgramsPresent || m.commonPrograms.bytes.size() > 260) return "";
        const std::string& bytes = m.commonPrograms.bytes;
        // The text ends at the first NUL, or at the end of the data if there is none. Data that is
        // empty or starts with a NUL gives "", which means no folder.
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
        const std::string source = std::string(kDisk) + "\\" + kDriverFile;
        const bool sourceFound = m.IsFile(source);
        const bool copied = sourceFound && m.IsFolder(kDrivers) && !m.cutShort && !m.IsFolder(kDriverCopy) &&
                            !m.IsFolder(kDriver);
        if (m.IsFile(kDriverCopy)) m.Delete(kDriverCopy);  // copied over, moved away, or deleted on failure
        if (copied) {
            m.files[kDriver] = Node{false, m.File(source)->text};
            if (!WriteKeptOut()) saved = false;
        }
        if (!saved) failure = "Parameters not saved";
        if (!copied) {
            if (failure.empty())
                failure = sourceFound ? std::string("Cannot write ") + kDriverFile
                                      : std::string(kDriverFile) + " not found";
            Undo();
            p.notInstalled = true;
            return failure;
        }
        const std::string folder = group.empty() ? "" : group + "\\" + kProgramFolder;
        bool haveFolder = false;
        if (!group.empty() && (m.File(folder) || m.IsFolder(group))) {
            if (!m.File(folder)) m.files[folder] = Node{true, ""};
            haveFolder = true;
        }
        if (!haveFolder && failure.empty())
            failure = group.empty() ? "No Start menu folder" : std::string("Cannot make ") + kProgramFolder;
        for (const char* program : kPrograms) {
            if (!haveFolder) continue;
            const Node* source = m.File(std::string(kDisk) + "\\" + program);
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

    void ShowPort() {
        for (uint32_t n = 1; n <= 4; ++n)
            out_.Step({Setting(kPortValue) == n ? "checked" : "unchecked", PortButton(n)});
    }

    void ShowRightButton() {
        out_.Step({Setting(kRightButtonValue) == 1 ? "checked" : "unchecked", kRightButtonBox});
    }

    void ShowPage() {
        const Page page = process_.pages.back();
        out_.Step({"page", RowOf(page).name});
        if (page == Page::Port) {
            ShowPort();
        } else if (page == Page::RightButton) {
            ShowRightButton();
        } else if (page == Page::Summary) {
            const uint32_t port = Setting(kPortValue);
            const std::string name = port >= 1 && port <= 4 ? "COM " + std::to_string(port) : " none";
            out_.Step({"text", "IDC_PORT_SETTING", "COM Port Setting : " + name});
            out_.Step({"text", "IDC_RIGHT_BUTTON_SETTING",
                       Setting(kRightButtonValue) == 1 ? "Right Button Setting :  ON" : "Right Button Setting : OFF"});
        }
    }

    void OpenPage(Page page) {
        Process& p = process_;
        if (page == Page::Port) OpenPortPage();
        p.pages.push_back(page);
        p.focus = kNext;
        ShowPage();
        if (page != Page::Install) return;
        // The work runs on the page's first tick, which the runners hold
        // until the step that waits for it.
        const std::string group = ProgramGroup();
        out_.Step({"disabled", kReboot});
        out_.Step({"hidden", "IDC_INSTALL_STATUS"});
        out_.Step({"wait", "enabled", kReboot});
        out_.Step({"text", "IDC_INSTALL_STATUS", InstallWork(group)});
        out_.Step({"visible", "IDC_INSTALL_STATUS"});
        if (p.notInstalled) {
            out_.Step({"text", "IDC_INSTALL_ADVICE", kNotInstalledAdvice});
            out_.Step({"text", kReboot, "Close  (&C)"});
        }
        p.focus = kReboot;
    }

    void Exit(bool restart) {
        out_.Step({"exit", "0"});
        out_.Step({restart ? "restart" : "no-restart"});
        process_.running = false;
    }

    // A page closed by Back: the one below shows again as it was left.
    void Back() {
        process_.pages.pop_back();
        process_.focus = "";
        ShowPage();
    }

    // A Cancel on any page: every page closes, and the run is undone.
    void Cancel() {
        Undo();
        Exit(false);
    }

    // The button `control` of the active page pressed, however it was
    // pressed. False when the page has no such button.
    bool Press(const std::string& control) {
        Process& p = process_;
        const Page page = p.pages.back();
        if (page == Page::Install) {
            if (control != kReboot) return false;
            // Nothing installed, nothing to restart for.
            Exit(!p.notInstalled);
            return true;
        }
        if (control == kNext) {
            if (page == Page::Welcome) OpenPage(Page::Port);
            if (page == Page::Port) OpenPage(Page::RightButton);
            if (page == Page::RightButton) OpenPage(Page::Summary);
            if (page == Page::Summary) {
                p.pages.clear();
                OpenPage(Page::Install);
            }
            return true;
        }
        if (control == kCancel) {
            Cancel();
            return true;
        }
        if (control == kBack && page != Page::Welcome) {
            Back();
            return true;
        }
        if (control == kRightButtonBox && page == Page::RightButton) {
            p.settings[kRightButtonValue] = Setting(kRightButtonValue) == 1 ? 0 : 1;
            ShowRightButton();
            return true;
        }
        return false;
    }

    bool OnPage(const std::string& control) const {
        for (const char* stop : RowOf(process_.pages.back()).tabStops)
            if (control == stop) return true;
        return false;
    }

    void Click(const char* control) {
        if (!OnPage(control)) return;
        out_.Step({"click", control});
        const Page page = process_.pages.back();
        const size_t depth = process_.pages.size();
        Press(control);
        // After a click on a page that stays, the focus is not known: the
        // native runner's click moves it there as a mouse does, the Windows
        // runner's BM_CLICK leaves it.
        if (process_.running && process_.pages.size() == depth && process_.pages.back() == page) process_.focus = "";
    }

    // A key, which presses the button `presses` of the page ("" for none).
    void PressKey(const std::string& name, const std::string& presses) {
        out_.Step({"key", name});
        const Page page = process_.pages.back();
        const size_t depth = process_.pages.size();
        if (!presses.empty() && !Press(presses)) {
            out_.Step({"page", RowOf(page).name});
            return;
        }
        if (!process_.running) return;
        if (process_.pages.size() == depth && process_.pages.back() == page) {
            if (!presses.empty()) process_.focus = "";
            out_.Step({"page", RowOf(page).name});
        }
    }

    void Do(Act act) {
        Process& p = process_;
        const Page page = p.pages.back();
        const bool wizard = page != Page::Install;
        switch (act) {
        case Act::Next: Click(kNext); break;
        case Act::Back: Click(kBack); break;
        case Act::Cancel: Click(kCancel); break;
        case Act::RightButton: Click(kRightButtonBox); break;
        case Act::Reboot: Click(kReboot); break;
        case Act::Com1:
        case Act::Com2:
        case Act::Com3:
        case Act::Com4: {
            if (page != Page::Port) return;
            const uint32_t n = static_cast<uint32_t>(act) - static_cast<uint32_t>(Act::Com1) + 1;
            out_.Step({"click", PortButton(n)});
            p.settings[kPortValue] = n;
            p.focus = "";
            ShowPort();
            break;
        }
        case Act::Escape: PressKey("escape", ""); break;
        case Act::Close:
            out_.Step({"close"});
            out_.Step({"page", RowOf(page).name});
            break;
        case Act::Enter:
            // The focused push button, or the default one from the check box.
            if (p.focus.empty()) return;
            PressKey("enter", p.focus == kRightButtonBox ? kNext : p.focus);
            break;
        case Act::Space:
            if (p.focus.empty()) return;
            PressKey("space", p.focus);
            break;
        case Act::Tab: {
            if (p.focus.empty()) return;
            const std::vector<const char*>& stops = RowOf(page).tabStops;
            size_t i = 0;
            while (i < stops.size() && p.focus != stops[i]) ++i;
            PressKey("tab", "");
            p.focus = stops[(i + 1) % stops.size()];
            break;
        }
        case Act::Up:
        case Act::Down:
        case Act::Left:
        case Act::Right: {
            // Only where no radio button or check box could take the focus.
            if (page != Page::Welcome && page != Page::Summary && page != Page::Install) return;
            static const char* const names[] = {"up", "down", "left", "right"};
            PressKey(names[static_cast<int>(act) - static_cast<int>(Act::Up)], "");
            p.focus = "";
            break;
        }
        case Act::LetterN:
            if (wizard) PressKey("n", kNext);
            break;
        case Act::LetterC:
            if (wizard) PressKey("c", kCancel);
            if (page == Page::Install) PressKey("c", p.notInstalled ? kReboot : "");
            break;
        case Act::LetterB:
            if (page == Page::Welcome) PressKey("b", "");
            if (page == Page::Port || page == Page::RightButton || page == Page::Summary) PressKey("b", kBack);
            break;
        case Act::LetterR:
            if (page == Page::Install) PressKey("r", p.notInstalled ? "" : kReboot);
            break;
        case Act::LetterX: PressKey("x", ""); break;
        case Act::EndSession:
            out_.Step({"end-session"});
            out_.Step({"no-restart"});
            if (!p.settled) {
                p.settled = true;
                Undo();
            }
            p.running = false;
            break;
        case Act::EndSessionSurvived:
            // Once the install page has done its work the run is settled:
            // the page stays, and the program with it.
            out_.Step({"end-session", "survived"});
            if (p.settled) {
                out_.Step({"page", RowOf(page).name});
                break;
            }
            p.settled = true;
            Undo();
            Exit(false);
            break;
        case Act::EndSessionCalledOff:
            out_.Step({"end-session", "called-off"});
            out_.Step({"page", RowOf(page).name});
            break;
        }
    }

    // ---- the machine after the run

    void ExpectKey(const char* path, const RegistryKey& key, const std::vector<std::string>& names) {
        if (!key.exists) {
            out_.Step({"expect-no-key", Key(path)});
            return;
        }
        out_.Step({"expect-key", Key(path)});
        for (const std::string& name : names) {
            const Value* value = key.Find(name);
            if (value)
                out_.StoredStep({"expect-reg-w", Key(path), name}, value->data);
            else
                out_.Step({"expect-no-value", Key(path), name});
        }
    }

    // A read-only file that the run left alone is checked as the snapshot
    // found it, by expect-machine.
    void ExpectPath(const std::string& path) {
        const Node* node = machine_.File(path);
        if (!node) {
            out_.Step({"expect-no-file", path});
        } else if (node->folder) {
            out_.Step({"expect-dir", path});
        } else {
            out_.Step({"expect-file", path, node->text});
            if (!node->readOnly) out_.Step({"expect-writable", path});
        }
    }

    void ExpectMachine() {
        ExpectKey(kServiceKey, machine_.service, ServiceValueNames());
        ExpectKey(kParametersKey, machine_.parameters, ParameterValueNames());
        ExpectPath(kDrivers);
        ExpectPath(kDriver);
        ExpectPath(kDriverCopy);
        for (const char* group : kGroups) {
            const std::string folder = std::string(group) + "\\" + kProgramFolder;
            ExpectPath(folder);
            if (machine_.IsFolder(folder))
                for (const char* program : kPrograms) ExpectPath(folder + "\\" + program);
        }
        out_.Step({"expect-machine"});
    }
};

}  // namespace

std::string WriteScenario(const Case& c, size_t* runs) {
    ScenarioWriter out;
    Model model(&out);
    out.Comment("A random case of seed " + std::to_string(c.seed) + " (tests/random-runs --seeds " +
                std::to_string(c.seed) + "-" + std::to_string(c.seed) + "), with the pages and the machine");
    out.Comment("that the model of the setup predicts after each run.");
    // The diskette's files by texts of their own, so that every copy is known by its bytes.
    for (const std::string& file : DisketteFiles()) {
        Change change;
        change.kind = Change::Kind::WriteFile;
        change.path = std::string(kDisk) + "\\" + file;
        change.text = file + " 1";
        model.ApplyChange(change);
    }
    if (!c.startIn.empty()) out.Step({"start-in", c.startIn});
    for (size_t i = 0; i < c.runs.size(); ++i) model.PlayRun(c.runs[i], i + 1);
    *runs = c.runs.size();
    return out.Text();
}

}  // namespace random_runs
