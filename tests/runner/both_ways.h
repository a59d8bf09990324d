// The run's report made both ways on the native build (scenario_runner
// --both-ways): from the record of what the run changed, as run.sh makes
// it, and from the whole machine read before and after the run, as it was
// made before there was a record. The two must be the same, line for line.
#ifndef RUNNER_BOTH_WAYS_H
#define RUNNER_BOTH_WAYS_H

#include "machine_changes.h"
#include "machine_state.h"

#include <string>
#include <vector>

class ReportBothWays {
public:
    // As a run starts: a mark in the record, the whole machine, and the
    // length of its records of runs. False, with *error.
    bool Start(std::string* error);
    // Once its program has ended with exitCode: false, with both reports in
    // *error, when they differ (or when the machine cannot be read).
    bool Check(int exitCode, std::string* error);

private:
    RecordedRun run_;
    MachineState wholeBefore_;
    std::vector<size_t> recordLines_;  // of restart, session-end and program-end
    bool started_ = false;
};

#endif  // RUNNER_BOTH_WAYS_H
