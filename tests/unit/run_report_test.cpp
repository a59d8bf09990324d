// The run's report from the machine before and after a run (run_report.h):
// how each file's versions are told apart, the order of keys and values as
// the machine's file has them, and the touchscreen's installation.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "machine_state.h"
#include "run_report.h"

namespace {

constexpr uint64_t kLarge = 100u * 1024 * 1024;  // past what is hashed

FileState File(uint64_t size, uint64_t inode, int64_t time, uint64_t hash, bool hashed = true) {
    FileState file;
    file.path = "C:\\X";
    file.size = size;
    file.inode = inode;
    file.time = time;
    file.changed = time;
    file.hash = hash;
    file.hashed = hashed;
    return file;
}

FileState Placeholder() {
    FileState file = File(40, 1, 1, 7);
    file.placeholder = true;
    return file;
}

FileState Folder() {
    FileState folder;
    folder.path = "C:\\X";
    folder.folder = true;
    folder.inode = 1;
    return folder;
}

// The lines after "What this run changed ...", up to the restart's.
std::vector<std::string> Changes(const MachineState& before, const MachineState& after) {
    const std::vector<std::string> lines = ReportLines(before, after, RunEnd(), "M");
    std::vector<std::string> changes;
    bool in = false;
    for (const std::string& line : lines) {
        if (line.compare(0, 9, "  Restart") == 0) break;
        if (in) changes.push_back(line);
        in = in || line == "What this run changed on the simulated machine M:";
    }
    return changes;
}

std::vector<std::string> FileChanges(const FileState* before, const FileState* after) {
    MachineState was, now;
    if (before) was.AddRead(*before);
    if (after) now.AddRead(*after);
    return Changes(was, now);
}

TEST(RunReportTest, EachVersionOfAFileIsToldAsWhatItIs) {
    const struct {
        const char* what;
        FileState before, after;
        bool existed, exists;
        std::vector<std::string> lines;
    } cases[] = {
        {"new", {}, File(5, 1, 1, 9), false, true, {"  Files written:", "    C:\\X  (new, 5 bytes)"}},
        {"left as it was", File(5, 1, 1, 9), File(5, 1, 1, 9), true, true, {"  Registry and drives: no change"}},
        {"written in place with the same bytes", File(5, 1, 1, 9), File(5, 1, 2, 9), true, true,
         {"  Registry and drives: no change"}},
        {"changed in place", File(5, 1, 1, 9), File(5, 1, 2, 8), true, true,
         {"  Files written:", "    C:\\X  (changed, 5 bytes)"}},
        {"written again, the same", File(5, 1, 1, 9), File(5, 2, 2, 9), true, true,
         {"  Files written:", "    C:\\X  (written again, the same 5 bytes)"}},
        {"a page file written again", File(kLarge, 1, 1, 0, false), File(kLarge, 2, 2, 0, false), true, true,
         {"  Files written:", "    C:\\X  (written again, 104857600 bytes, changed or not: a file over 64 MB is "
                              "compared by its size and time only)"}},
        {"a page file written in place", File(kLarge, 1, 1, 0, false), File(kLarge, 1, 2, 0, false), true, true,
         {"  Files written:", "    C:\\X  (written again, 104857600 bytes, changed or not: a file over 64 MB is "
                              "compared by its size and time only)"}},
        {"a page file of another size", File(kLarge, 1, 1, 0, false), File(kLarge / 2, 1, 2, 0, false), true, true,
         {"  Files written:", "    C:\\X  (changed, 52428800 bytes)"}},
        {"a placeholder replaced", Placeholder(), File(5, 1, 2, 9), true, true,
         {"  Files written:", "    C:\\X  (replaced the import's placeholder, 5 bytes)"}},
        {"a placeholder deleted", Placeholder(), {}, true, false,
         {"  Files deleted:", "    C:\\X  (the import's placeholder)"}},
        {"deleted", File(5, 1, 1, 9), {}, true, false, {"  Files deleted:", "    C:\\X"}},
        {"a folder made", {}, Folder(), false, true, {"  Folders made:", "    C:\\X"}},
        {"a folder removed", Folder(), {}, true, false, {"  Folders removed:", "    C:\\X"}},
        {"a file become a folder", File(5, 1, 1, 9), Folder(), true, true,
         {"  Folders made:", "    C:\\X", "  Files deleted:", "    C:\\X"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FileChanges(c.existed ? &c.before : nullptr, c.exists ? &c.after : nullptr), c.lines);
    }
}

KeyState Key(const std::string& path, const std::vector<ValueState>& values = {}) {
    KeyState key;
    key.path = path;
    for (const ValueState& value : values) key.Put(value);
    return key;
}

ValueState Dword(const std::string& name, unsigned char number) {
    return ValueState{name, REG_DWORD, std::string(1, static_cast<char>(number)) + std::string(3, '\0')};
}

void Add(MachineState* state, const KeyState& key) { state->keys[FoldedName(key.path)] = key; }

// Keys as the machine's file has them: each before those below it, a key's
// subkeys by name; values in the order the key has them.
TEST(RunReportTest, KeysAndValuesComeInTheOrderOfTheMachinesFile) {
    MachineState before, after;
    Add(&before, Key(""));
    Add(&after, Key(""));
    Add(&before, Key("SOFTWARE", {Dword("Stays", 1), Dword("Zeta", 1), Dword("Alpha", 1)}));
    Add(&after, Key("SOFTWARE", {Dword("Stays", 1), Dword("Omega", 2)}));
    Add(&after, Key("SOFTWARE\\A B", {Dword("In A B", 3)}));
    Add(&after, Key("SOFTWARE\\A", {Dword("In A", 4)}));
    Add(&after, Key("SOFTWARE\\A\\B", {Dword("In A\\B", 5)}));
    EXPECT_EQ(Changes(before, after), (std::vector<std::string>{
                                          "  Registry keys added:",
                                          "    HKLM\\SOFTWARE\\A",
                                          "    HKLM\\SOFTWARE\\A\\B",
                                          "    HKLM\\SOFTWARE\\A B",
                                          "  Registry values added:",
                                          "    [HKLM\\SOFTWARE]",
                                          "      \"Omega\" = dword:00000002 (2)",
                                          "    [HKLM\\SOFTWARE\\A]",
                                          "      \"In A\" = dword:00000004 (4)",
                                          "    [HKLM\\SOFTWARE\\A\\B]",
                                          "      \"In A\\\\B\" = dword:00000005 (5)",
                                          "    [HKLM\\SOFTWARE\\A B]",
                                          "      \"In A B\" = dword:00000003 (3)",
                                          "  Registry values removed:",
                                          "    [HKLM\\SOFTWARE]",
                                          "      \"Zeta\" = dword:00000001 (1)",
                                          "      \"Alpha\" = dword:00000001 (1)",
                                      }));
}

TEST(RunReportTest, AnUntouchedInstallationIsSaidKeptWithItsPort) {
    MachineState machine;
    Add(&machine, Key("SYSTEM\\ControlSet001\\Services\\zelvok"));
    Add(&machine, Key("SYSTEM\\ControlSet001\\Services\\zelvok\\Parameters", {Dword("OverrideHardwareBitstring", 2)}));
    RunEnd end;
    end.programEnds = {"closed 121 1061=\"Next >> (&N)\""};
    EXPECT_EQ(ReportLines(machine, machine, end, "M")[0],
              "Cancelled: the machine is as it was, its earlier installation of the touchscreen (COM 2) kept.");
    MachineState after = machine;
    Add(&after, Key("SYSTEM\\ControlSet001\\Services\\zelvok\\Parameters", {Dword("OverrideHardwareBitstring", 7)}));
    EXPECT_EQ(Changes(machine, after),
              (std::vector<std::string>{"  Registry values changed:", "    [HKLM\\SYSTEM\\ControlSet001\\Services\\zelvok\\Parameters]",
                                        "      \"OverrideHardwareBitstring\" = dword:00000007 (7, no COM port)  (was "
                                        "dword:00000002 (COM 2))"}));
}

}  // namespace
