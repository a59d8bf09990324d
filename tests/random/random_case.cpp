#include "random_case.h"

#include "registration.h"

#include <iterator>
#include <utility>

namespace random_runs {

namespace {

// The names a case's values may take: the setup's and one it does not know.
std::vector<std::string> WithName(std::vector<std::string> names, const char* more) {
    names.push_back(more);
    return names;
}

const std::vector<std::string> kServiceNames = WithName(ServiceValueNames(), "Description");
const std::vector<std::string> kManagedNames = ManagedValueNames();
const std::vector<std::string> kParameterNames = WithName(ParameterValueNames(), "Calibrated");
const std::vector<std::string> kDiskette = DisketteFiles();

// A number a stored value may hold: mostly small, now and then anything.
uint32_t SomeNumber(Random& r) {
    // Two of the four branches stay below 6, so 1 to 4 come up far more often than other numbers.
    // The third keeps the low 32 bits of a draw and can be anything.
    switch (r.Below(4)) {
    case 0: return r.Below(6);
    case 1: return r.Below(2048);
    case 2: return static_cast<uint32_t>(r.Next());
    default: return 1 + r.Below(4);
    }
}

// Odd stored data of every size and type: strings of printable text, with
// or without their NUL, other types of any bytes, over 512 bytes too.
Data OddData(Random& r) {
    static const std::vector<uint32_t> kTypes = {0, 1, 2, 3, 4, 5, 7, 11, 0x1234};
    // Size and type are drawn apart, so a type 4 value of 3 bytes can occur. 511, 512 and 513 sit
    // on both sides of the largest size the setup records.
    static const std::vector<size_t> kSizes = {0, 1, 2, 3, 4, 5, 8, 64, 511, 512, 513, 600, 2000};
    if (r.Chance(40)) return Dword(SomeNumber(r));
    Data data;
    data.type = r.Pick(kTypes);
    const size_t size = r.Pick(kSizes);
    const bool text = data.type == 1 || data.type == 2 || data.type == 7;
    for (size_t i = 0; i < size; ++i)
        data.bytes += text ? static_cast<char>('a' + r.Below(26)) : static_cast<char>(r.Below(256));
    // The NUL replaces the last letter rather than being added, so 512 bytes stay 512. An empty
    // string has no last byte to replace, hence the check of size.
    if (text && size > 0 && r.Chance(60)) data.bytes.back() = '\0';
    return data;
}

// A value larger than the setup can record: kept out of the run's writes
// while it can be cancelled.
Data KeptOutData(Random& r) {
    // All are above 512. A smaller size here would make a value that can be recorded, and zero
    // would break the back() call below.
    static const std::vector<size_t> kSizes = {513, 600, 2000};
    const size_t size = r.Pick(kSizes);
    // The u suffixes are needed: a choice between plain ints is not a constant, and braces refuse
    // to narrow it to uint32_t.
    Data data{r.Chance(50) ? 1u : 3u, ""};
    for (size_t i = 0; i < size; ++i)
        data.bytes += data.type == 1 ? static_cast<char>('a' + r.Below(26)) : static_cast<char>(r.Below(256));
    // Unlike in OddData the string is always terminated, so its length alone is what keeps it out.
    if (data.type == 1) data.bytes.back() = '\0';
    return data;
}

Change SetValue(const std::string& key, const std::string& name, const Data& data) {
    Change change;
    change.kind = Change::Kind::SetValue;
    change.key = key;
    change.name = name;
    change.data = data;
    return change;
}

// DeleteValue needs the name; DeleteKey leaves it empty.
Change KeyChange(Change::Kind kind, const std::string& key, const std::string& name = "") {
    Change change;
    change.kind = kind;
    change.key = key;
    change.name = name;
    return change;
}

// Only WriteFile passes a text.
Change FileChange(Change::Kind kind, const std::string& path, const std::string& text = "") {
    Change change;
    change.kind = kind;
    change.path = path;
    change.text = text;
    return change;
}

// An earlier installation's registration, as the setup writes it, with
// settings of its own.
void Registration(Random& r, std::vector<Change>* changes) {
    for (const FixedValue& value : ServiceValues()) changes->push_back(SetValue(kServiceKey, value.name, value.data));
    for (const ManagedValue& value : ManagedValues()) {
        const bool port = std::string(value.name) == kPortValue;
        changes->push_back(SetValue(kParametersKey, value.name, Dword(port ? 1 + r.Below(4) : r.Below(1025))));
    }
    for (const FixedValue& value : FixedParameters())
        changes->push_back(SetValue(kParametersKey, value.name, value.data));
}

// A managed or service value the setup cannot record (its data drawn
// before its name, see SomeChange).
Change KeptOutValue(Random& r) {
    const bool service = r.Chance(50);
    const Data data = KeptOutData(r);
    const std::string& name =
        service ? r.Pick(kServiceNames) : r.Pick(kManagedNames);
    return SetValue(service ? kServiceKey : kParametersKey, name, data);
}

// A file the setup copies, replaces or deletes, made read-only.
Change ReadOnlyFile(Random& r) {
    static const std::vector<std::string> kPaths = {
        kDriver, kDriverCopy,
        "%PROGRAMS%\\QUORVANE\\PADCLEAR.EXE",       "%PROGRAMS%\\QUORVANE\\ALIGNPAD.EXE",
        "%PROGRAMS%\\QUORVANE\\SETPAD.EXE",         "%DISK%\\ZELVOK.SYS",
        "%DISK%\\PADCLEAR.EXE",                    "%DISK%\\ALIGNPAD.EXE",
        "%DISK%\\SETPAD.EXE"};
    return FileChange(Change::Kind::ReadOnly, r.Pick(kPaths));
}

// One change an administrator, a user or a broken disk makes between runs.
// No two draws are arguments of one call: the compiler chooses the order in
// which it evaluates them, and a seed makes the same case on every build.
// (A value's data is drawn before its name, as GCC drew them.)
Change SomeChange(Random& r, int serial) {
    const std::string version = std::to_string(serial);
    switch (r.Below(22)) {
    case 20: return ReadOnlyFile(r);
    case 21: return KeptOutValue(r);
    case 0:
    case 1: {
        const Data data = r.Chance(50) ? Dword(SomeNumber(r)) : OddData(r);
        return SetValue(kServiceKey, r.Pick(kServiceNames), data);
    }
    case 2: return KeyChange(Change::Kind::DeleteValue, kServiceKey, r.Pick(kServiceNames));
    case 3:
    case 4: {
        const Data data = r.Chance(50) ? Dword(SomeNumber(r)) : OddData(r);
        return SetValue(kParametersKey, r.Pick(kParameterNames), data);
    }
    case 5: return KeyChange(Change::Kind::DeleteValue, kParametersKey, r.Pick(kParameterNames));
    case 6: return KeyChange(Change::Kind::DeleteKey, r.Chance(50) ? kServiceKey : kParametersKey);
    case 7:
        return SetValue(std::string(r.Chance(50) ? kServiceKey : kParametersKey) + "\\Extra", "Note", Dword(serial));
    case 8:
        return KeyChange(Change::Kind::DeleteKey, std::string(r.Chance(50) ? kServiceKey : kParametersKey) + "\\Extra");
    case 9: {
        const char* const paths[] = {kDriver, kDriverCopy};
        return FileChange(Change::Kind::WriteFile, paths[r.Below(2)], "old driver " + version);
    }
    case 10: return FileChange(Change::Kind::Delete, kDriver);
    case 11: return FileChange(Change::Kind::MakeFolder, kDriver);
    case 12:
        return r.Chance(30) ? FileChange(Change::Kind::Delete, kDrivers)
                            : FileChange(Change::Kind::MakeFolder, kDrivers);
    case 13: {
        const std::string file = "%DISK%\\" + r.Pick(kDiskette);
        return r.Chance(50) ? FileChange(Change::Kind::Delete, file)
                            : FileChange(Change::Kind::WriteFile, file, file.substr(7) + " " + version);
    }
    case 14:
    case 15: {
        // "Common Programs": gone, too long, without its NUL, another
        // folder (there or not), a file.
        switch (r.Below(6)) {
        case 0: return KeyChange(Change::Kind::DeleteValue, kShellFoldersKey, kCommonPrograms);
        case 1: return SetValue(kShellFoldersKey, kCommonPrograms, Text("C:\\" + std::string(257 + r.Below(3), 'Q')));
        case 2: return SetValue(kShellFoldersKey, kCommonPrograms, Data{kSzType, "C:\\PROGS"});
        case 3: return SetValue(kShellFoldersKey, kCommonPrograms, Text("C:\\PROGS"));
        case 4: return SetValue(kShellFoldersKey, kCommonPrograms, Text("C:\\PROGFILE"));
        default: return SetValue(kShellFoldersKey, kCommonPrograms, Text("C:\\" + std::string(200, 'Q')));
        }
    }
    case 16:
        return r.Chance(60) ? FileChange(Change::Kind::MakeFolder, "C:\\PROGS")
                            : FileChange(Change::Kind::Delete, "C:\\PROGS");
    case 17: return FileChange(Change::Kind::WriteFile, "C:\\PROGFILE", "not a folder");
    case 18: return FileChange(Change::Kind::MakeFolder, "%PROGRAMS%\\QUORVANE");
    default:
        return FileChange(Change::Kind::WriteFile, "%PROGRAMS%\\QUORVANE\\" + kDiskette[1 + r.Below(3)],
                          "old program " + version);
    }
}

// A starting machine: fresh, an earlier installation (its files read-only
// now and then, with a copy of the driver left), stale keys without a
// driver, a lone driver file, a service key alone; a diskette of read-only
// files (a CD, a write-protected diskette); then odd changes.
std::vector<Change> StartingMachine(Random& r) {
    std::vector<Change> changes;
    switch (r.Below(5)) {
    case 0: break;
    case 1: {
        Registration(r, &changes);
        if (r.Chance(20)) changes.push_back(KeptOutValue(r));
        // Each file written, then perhaps made read-only.
        std::vector<std::pair<std::string, std::string>> files = {{kDriver, "driver 0"}};
        if (r.Chance(20)) files.push_back({kDriverCopy, "half a driver"});
        changes.push_back(FileChange(Change::Kind::MakeFolder, "%PROGRAMS%\\QUORVANE"));
        for (size_t i = 1; i < kDiskette.size(); ++i) files.push_back({"%PROGRAMS%\\QUORVANE\\" + kDiskette[i], "program 0"});
        const bool readOnly = r.Chance(40);
        for (const auto& [file, text] : files) {
            changes.push_back(FileChange(Change::Kind::WriteFile, file, text));
            if (readOnly && r.Chance(70)) changes.push_back(FileChange(Change::Kind::ReadOnly, file));
        }
        break;
    }
    case 2: Registration(r, &changes); break;
    case 3:
        changes.push_back(FileChange(Change::Kind::WriteFile, kDriver, "driver 0"));
        break;
    default: changes.push_back(SetValue(kServiceKey, "Start", Dword(SomeNumber(r)))); break;
    }
    if (r.Chance(20))
        for (const std::string& file : kDiskette)
            if (r.Chance(75)) changes.push_back(FileChange(Change::Kind::ReadOnly, "%DISK%\\" + file));
    return changes;
}

// What a user does: Next most often, so that runs reach the install page.
std::vector<Act> SomeActs(Random& r) {
    struct Weighted {
        Act act;
        uint32_t weight;
    };
    static const std::vector<Weighted> kActs = {
        {Act::Next, 30},   {Act::Back, 8},    {Act::Cancel, 3},      {Act::Com1, 3},    {Act::Com2, 3},
        {Act::Com3, 3},    {Act::Com4, 3},    {Act::RightButton, 6}, {Act::Reboot, 4},  {Act::Enter, 6},
        {Act::Escape, 3},  {Act::Space, 3},   {Act::Tab, 5},         {Act::Up, 1},      {Act::Down, 1},
        {Act::Left, 1},    {Act::Right, 1},   {Act::LetterN, 4},     {Act::LetterC, 1}, {Act::LetterB, 3},
        {Act::LetterR, 2}, {Act::LetterX, 1}, {Act::Close, 3},       {Act::EndSession, 2},
        {Act::EndSessionSurvived, 2},       {Act::EndSessionCalledOff, 2},
    };
    // The weights need not add up to 100, as the sum is taken here. It is 104 now, so Next has 30
    // in 104, about 29 in 100.
    uint32_t total = 0;
    for (const Weighted& w : kActs) total += w.weight;
    std::vector<Act> acts;
    const uint32_t count = 1 + r.Below(16);
    for (uint32_t i = 0; i < count; ++i) {
        // Walks the table, taking off each weight passed: a pick of 35 fails Next (30), becomes 5,
        // and falls within Back (8). Since pick starts below total, some entry always matches.
        uint32_t pick = r.Below(total);
        for (const Weighted& w : kActs) {
            if (pick < w.weight) {
                acts.push_back(w.act);
                break;
            }
            pick -= w.weight;
        }
    }
    return acts;
}

// Now and then another folder than the diskette to start in, with files of
// the diskette's names, which the setup is not to take for its own.
void StartElsewhere(Random& r, Case* c) {
    if (!r.Chance(25)) return;
    static const std::vector<std::string> kFolders = {"C:\\", "%WINDIR%", "%WINDIR%\\SYSTEM32"};
    c->startIn = r.Pick(kFolders);
    const std::string below = c->startIn.back() == '\\' ? c->startIn : c->startIn + "\\";
    std::vector<Change> decoys;
    for (const std::string& file : kDiskette)
        decoys.push_back(FileChange(Change::Kind::WriteFile, below + file, "not the diskette's " + file));
    // Needs at least one run, which MakeCase guarantees. The decoys go ahead of the starting
    // machine's changes and are written only once, before the first run.
    std::vector<Change>& before = c->runs.front().before;
    before.insert(before.begin(), decoys.begin(), decoys.end());
}

// Now and then strings another program set through the W calls, as Windows
// keeps them, on the values the setup records: letters code page 1252
// lacks (which the ANSI calls read as '?'), and an odd number of bytes.
void WideValues(Random& r, Case* c) {
    if (!r.Chance(30)) return;
    static const std::vector<uint16_t> kLetters = {'a', 'Q', ' ', 0x0416, 0x0448, 0x044f};
    static const std::vector<uint32_t> kTypes = {1, 2, 7};
    const uint32_t count = 1 + r.Below(3);
    for (uint32_t i = 0; i < count; ++i) {
        Change change;
        change.kind = Change::Kind::SetValue;
        change.wide = true;
        change.data.type = r.Pick(kTypes);
        const uint32_t letters = r.Below(7);
        for (uint32_t k = 0; k < letters; ++k) {
            const uint16_t letter = r.Pick(kLetters);
            change.data.bytes += std::string{static_cast<char>(letter & 0xff), static_cast<char>(letter >> 8)};
        }
        if (r.Chance(60)) change.data.bytes += std::string(2, '\0');
        if (r.Chance(30)) change.data.bytes += 'x';  // an odd number of bytes
        const bool service = r.Chance(30);
        change.key = service ? kServiceKey : kParametersKey;
        change.name = service ? r.Pick(kServiceNames) : r.Pick(kParameterNames);
        std::vector<Change>& before = c->runs[r.Below(static_cast<uint32_t>(c->runs.size()))].before;
        before.push_back(change);
    }
}

}  // namespace

Case MakeCase(uint64_t seed) {
    Random r(seed);
    Case c;
    c.seed = seed;
    const uint32_t runs = 1 + r.Below(4);
    int serial = 0;
    for (uint32_t i = 0; i < runs; ++i) {
        Run run;
        if (i == 0) run.before = StartingMachine(r);
        const uint32_t changes = r.Chance(50) ? 0 : 1 + r.Below(4);
        for (uint32_t k = 0; k < changes; ++k) run.before.push_back(SomeChange(r, ++serial));
        run.cutCopiesShort = r.Chance(3);
        run.acts = SomeActs(r);
        c.runs.push_back(run);
    }
    // Drawn last, so that the rest of a seed's case is as before they were added.
    StartElsewhere(r, &c);
    WideValues(r, &c);
    return c;
}

}  // namespace random_runs
