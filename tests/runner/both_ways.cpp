// The run's report made both ways: see both_ways.h.
#include "both_ways.h"

#include "run_report.h"
#include "standin.h"

#include <fcntl.h>

namespace {

// The lines of one of the machine's records of its runs.
std::vector<std::string> LinesOfRecord(const char* name) {
    std::string text;
    const standin::Descriptor machine = standin::OpenMachineFolder();
    std::string why;
    const standin::Descriptor file(machine.valid() ? standin::OpenRegularFile(machine.get(), name, O_RDONLY, 0, &why)
                                                   : -1);
    if (!file.valid() || !standin::ReadAll(file.get(), &text)) return {};
    return RecordLines(text);
}

std::string Text(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n      " + line;
    return text;
}

}  // namespace

bool ReportBothWays::Start(std::string* error) {
    started_ = false;
    run_ = RecordedRun();
    if (!run_.Start(false, error)) return false;
    if (!ReadWholeMachine(&wholeBefore_, true, false, error)) return false;
    recordLines_.clear();
    for (const char* name : kRunRecords) recordLines_.push_back(LinesOfRecord(name).size());
    started_ = true;
    return true;
}

bool ReportBothWays::Check(int exitCode, std::string* error) {
    if (!started_) return true;
    started_ = false;
    MachineState before, after, wholeAfter;
    const bool read = ReadRunStates(&run_, &before, &after, error) && ReadWholeMachine(&wholeAfter, true, false, error);
    if (run_.began()) standin::record::End();
    if (!read) return false;
    RunEnd end;
    end.status = exitCode;
    std::vector<std::string>* gained[] = {&end.restarts, &end.sessionEnds, &end.programEnds};
    for (size_t i = 0; i < 3; ++i) {
        std::vector<std::string> lines = LinesOfRecord(kRunRecords[i]);
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(std::min(recordLines_[i], lines.size())));
        *gained[i] = lines;
    }
    const std::vector<std::string> recorded = ReportLines(before, after, end, "MACHINE");
    const std::vector<std::string> whole = ReportLines(wholeBefore_, wholeAfter, end, "MACHINE");
    if (recorded == whole) return true;
    *error = "the run's report from the record of what changed differs from the report of the whole machine:" +
             std::string("\n    from the record:") + Text(recorded) + "\n    whole:" + Text(whole);
    return false;
}
