// The record of a machine's recorded run (the stand-in's change_record.h):
// the registry's changes kept in the journal while it lasts, the notes the
// calls leave, and the run's report made from them, which must be the
// report of the whole machine read before and after.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "change_record.h"
#include "conformance/registry_calls.h"
#include "machine_changes.h"
#include "registry_files.h"
#include "run_report.h"
#include "standin.h"
#include "unit/fresh_machine.h"
#include "unit/test_files.h"

namespace {

namespace record = standin::record;

using ChangeRecordTest = FreshMachineTest;

std::string Machine() { return standin::MachineRoot(); }

bool Exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

void SetText(HKEY key, const char* name, const std::string& text) {
    ASSERT_EQ(Set(key, name, REG_SZ, text + '\0'), ERROR_SUCCESS) << name;
}

bool Holds(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(ChangeRecordTest, ARecordedRunsChangesStayInTheJournalUntilTheRecordEnds) {
    const std::string registry = Machine() + "/registry.reg";
    const std::string before = ReadFile(registry);
    bool began = false;
    std::string error;
    ASSERT_TRUE(record::Begin(true, &began, &error)) << error;
    EXPECT_TRUE(began);
    HKEY key = nullptr;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", &key), ERROR_SUCCESS);
    SetText(key, "Kept", "in the journal");
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // This small registry would be written anew at each change: while the
    // run is recorded it is left as the run found it.
    EXPECT_EQ(ReadFile(registry), before);
    EXPECT_TRUE(Exists(Machine() + "/registry.journal"));
    standin::registry::Key root;
    ASSERT_TRUE(standin::ReadMachineRegistry(Machine(), &root, &error)) << error;
    const standin::registry::Key* vendor = standin::registry::FindPath(&root, {"SOFTWARE", "Vendor"});
    ASSERT_NE(vendor, nullptr);
    EXPECT_NE(standin::registry::FindValue(vendor, "Kept"), nullptr);

    record::End();
    EXPECT_FALSE(Exists(Machine() + "/" + record::kRecordName));
    EXPECT_FALSE(Exists(Machine() + "/registry.journal"));
    EXPECT_NE(ReadFile(registry).find("\"Kept\"=\"in the journal\""), std::string::npos);
}

// Every kind of change the calls make, each read back from the record as it
// was and as it is: the report is the one the whole machine gives.
TEST_F(ChangeRecordTest, TheReportFromTheRecordIsTheReportOfTheWholeMachine) {
    HKEY key = nullptr;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Old\\Inner\\Deepest", &key), ERROR_SUCCESS);
    SetText(key, "Gone", "with the tree");
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    ASSERT_TRUE(CreateDirectoryA("C:\\FOLDER", nullptr));
    ASSERT_TRUE(CreateDirectoryA("C:\\FOLDER\\INNER", nullptr));
    ASSERT_TRUE(CopyFileA("A:\\SETPAD.EXE", "C:\\FOLDER\\INNER\\MOVES.EXE", TRUE));
    // Keys and files the run leaves alone.
    ASSERT_TRUE(CreateDirectoryA("C:\\ALONE", nullptr));
    for (int i = 0; i < 40; ++i) {
        const std::string name = "SOFTWARE\\Alone\\Key" + std::to_string(i);
        ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, name.c_str(), &key), ERROR_SUCCESS);
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        ASSERT_TRUE(CopyFileA("A:\\SETPAD.EXE", ("C:\\ALONE\\FILE" + std::to_string(i)).c_str(), TRUE));
    }

    MachineState wholeBefore;
    std::string error;
    ASSERT_TRUE(ReadWholeMachine(&wholeBefore, true, false, &error)) << error;
    RecordedRun run;
    ASSERT_TRUE(run.Start(true, &error)) << error;

    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Product", &key), ERROR_SUCCESS);
    SetText(key, "Name", "new");
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, standin::kWindowsNtVersionKey, &key), ERROR_SUCCESS);
    SetText(key, "SystemRoot", "C:\\WINNT");  // the same again: no change
    SetText(key, "Owner", "someone");
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, standin::kShellFoldersKey, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "Common Programs"), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Old"), ERROR_SUCCESS);
    EXPECT_TRUE(CopyFileA("A:\\ZELVOK.SYS", "C:\\NEW.SYS", TRUE));
    EXPECT_TRUE(CopyFileA("A:\\PADCLEAR.EXE", "A:\\ALIGNPAD.EXE", FALSE));
    EXPECT_TRUE(CreateDirectoryA("C:\\MADE", nullptr));
    EXPECT_TRUE(MoveFileExA("C:\\FOLDER", "C:\\MOVED", 0));
    EXPECT_TRUE(DeleteFileA("A:\\SETPAD.EXE"));
    EXPECT_TRUE(SetFileAttributesA("A:\\ZELVOK.SYS", FILE_ATTRIBUTE_READONLY));

    MachineState before, after, wholeAfter;
    ASSERT_TRUE(ReadRunStates(&run, &before, &after, &error)) << error;
    ASSERT_TRUE(ReadWholeMachine(&wholeAfter, true, false, &error)) << error;
    RunEnd end;
    const std::vector<std::string> recorded = ReportLines(before, after, end, "M");
    EXPECT_EQ(recorded, ReportLines(wholeBefore, wholeAfter, end, "M"));
    // Not an empty report that happens to agree: each change is in it.
    for (const char* line : {"    HKLM\\SOFTWARE\\Vendor", "    HKLM\\SOFTWARE\\Vendor\\Product",
                             "      \"Owner\" = \"someone\"", "      \"Common Programs\" = \"C:\\\\WINNT\\\\Profiles\\\\All "
                             "Users\\\\Start Menu\\\\Programs\"",
                             "    HKLM\\SOFTWARE\\Old\\Inner\\Deepest", "      \"Gone\" = \"with the tree\"",
                             "    C:\\NEW.SYS  (new, 363 bytes)", "    A:\\ALIGNPAD.EXE  (changed, 353 bytes)",
                             "    C:\\MADE", "    C:\\MOVED\\INNER", "    C:\\MOVED\\INNER\\MOVES.EXE  (new, 353 bytes)",
                             "    C:\\FOLDER\\INNER\\MOVES.EXE", "    C:\\FOLDER\\INNER", "    A:\\SETPAD.EXE"})
        EXPECT_TRUE(Holds(recorded, line)) << line;
    // Only what changed was read, and what the report looks for.
    EXPECT_LT(after.keys.size(), wholeAfter.keys.size() / 2);
    EXPECT_LT(after.files.size(), wholeAfter.files.size() / 2);
}

// A note a kill cut short has no line end: the note after it stands on a
// line of its own, and is read.
TEST_F(ChangeRecordTest, ANoteAKillCutShortIsLeftOutAndTheNextIsRead) {
    RecordedRun run;
    std::string error;
    ASSERT_TRUE(run.Start(true, &error)) << error;
    {
        const standin::Descriptor machine = standin::OpenMachineFolder();
        std::string why;
        const standin::Descriptor file(
            standin::OpenRegularFile(machine.get(), record::kRecordName, O_WRONLY | O_APPEND, 0, &why));
        const std::string cut = "\nfile\tF\t363\t0123456789abcdef\t1\t1\t1\t0\tA/ZELV";
        ASSERT_TRUE(file.valid() && standin::WriteAll(file.get(), cut.data(), cut.size())) << why;
    }
    EXPECT_TRUE(DeleteFileA("A:\\ZELVOK.SYS"));
    record::Since since;
    ASSERT_TRUE(run.Changes(&since, &error)) << error;
    ASSERT_EQ(since.files.size(), 1u);
    EXPECT_EQ(since.files[0].path, "A/ZELVOK.SYS");
    EXPECT_TRUE(since.files[0].exists);
    EXPECT_EQ(since.files[0].before.size, 363u);
}

TEST_F(ChangeRecordTest, AMarkOfARecordStartedOverIsRefused) {
    RecordedRun first, second;
    std::string error;
    ASSERT_TRUE(first.Start(true, &error)) << error;
    ASSERT_TRUE(second.Start(true, &error)) << error;
    record::Since since;
    EXPECT_FALSE(first.Changes(&since, &error));
    EXPECT_NE(error.find("was started over"), std::string::npos) << error;
    EXPECT_TRUE(second.Changes(&since, &error)) << error;
}

}  // namespace
