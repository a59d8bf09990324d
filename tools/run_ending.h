// How a run of the setup ended, as the first line of its report says it:
// installed (and where), not installed and undone after a failed copy,
// cancelled, refused with a message, ended with the session; each with
// what became of the machine. Read from the machine's records of the run
// (program-end, session-end, restart) and what the run changed.
#ifndef TOOLS_RUN_ENDING_H
#define TOOLS_RUN_ENDING_H

#include <string>
#include <vector>

// How the run ended besides what it changed: the setup's exit status (-1
// when not given), and the lines the machine's records of its runs gained
// in it (restart, session-end, program-end).
struct RunEnd {
    int status = -1;
    std::vector<std::string> restarts, sessionEnds, programEnds;
};

struct RunRecords {
    RunEnd end;
    bool changed = false;                   // anything of the registry or the drives
    std::vector<std::string> filesWritten;  // Windows paths, new or written again
    bool installedBefore = false;           // the touchscreen's service was registered
    bool installedAfter = false;
    std::string portBefore;                 // its port then, "COM 3", or ""
};

// The report's first line.
std::string HowTheRunEnded(const RunRecords& run);

#endif  // TOOLS_RUN_ENDING_H
