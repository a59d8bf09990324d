// The run's report, the verbs snapshot, compare and keep of machine_report:
// what a run changed on a simulated machine, and the reports kept in it.
//
// The report is made from the machine's states before and after the run
// (machine_state.h), which hold either the whole machine or the keys and
// files the run changed, as its record says (machine_changes.h): the
// report's lines are the same either way.
#ifndef TOOLS_RUN_REPORT_H
#define TOOLS_RUN_REPORT_H

#include "machine_state.h"
#include "run_ending.h"

#include <filesystem>
#include <string>
#include <vector>

// The report's lines, unwrapped: how the run ended, then what it changed on
// the machine shown as machineShown, from before to after.
std::vector<std::string> ReportLines(const MachineState& before, const MachineState& after, const RunEnd& end,
                                     const std::string& machineShown);

// The keys a report reads beside those a run changed (where the
// touchscreen's service is registered), read into the state.
void NeedInstallation(MachineState* state, MachineReader* reader);

class RecordedRun;

// The machine's records of its runs, a line an event, in the order of
// RunEnd's lists: restart, session-end, program-end. A snapshot copies
// them, and compare reads the lines they gained.
extern const char* const kRunRecords[3];

// A record's text as its lines, empty ones left out.
std::vector<std::string> RecordLines(const std::string& text);

// The machine before and after a recorded run, from its mark to now: what
// the record says it changed, as it was and as it is, and the keys of the
// touchscreen's service. False, with *error, when it cannot be read.
bool ReadRunStates(RecordedRun* run, MachineState* before, MachineState* after, std::string* error);

// The verb snapshot: begins to record the machine's run, and keeps the
// mark and the machine's records of its runs in the folder snapshot.
int Snapshot(const std::filesystem::path& machine, const std::filesystem::path& snapshot);

// The verb compare: prints what changed since the snapshot, and ends the
// record; with savePath, writes the report there too, unwrapped.
int Compare(const std::filesystem::path& snapshot, const std::filesystem::path& machine, int status,
            const std::string& savePath);

// The verb keep: the report in the file report goes into MACHINE/reports,
// numbered after the reports there, and dated; prints its host path.
int Keep(const std::filesystem::path& machine, const std::filesystem::path& report);

#endif  // TOOLS_RUN_REPORT_H
