// How a run of the setup ended: see run_ending.h.
#include "run_ending.h"

#include "ascii.h"
#include "program_end.h"
#include "resource.h"
#include "window_system.h"

#include <string>

namespace {

constexpr const char* kInstalledText = "Installation Driver OK !!";
constexpr const char* kCloseText = "Close  (&C)";  // the install page's one button, when nothing was installed

std::string PageName(int page) {
    switch (page) {
        case IDD_WELCOME: return "the welcome page";
        case IDD_PORT: return "the port page";
        case IDD_RIGHT_BUTTON: return "the right-button page";
        case IDD_SUMMARY: return "the summary page";
        case IDD_INSTALL: return "the install page";
        case 0: return "a message box";
        default: return "page " + std::to_string(page);
    }
}

std::string SignalName(const std::string& record) {
    if (record == "SIGINT") return "Ctrl+C";
    if (record == "SIGHUP") return "the terminal closed";
    if (record == "SIGTERM") return "SIGTERM";
    return record;
}

bool EndsWith(const std::string& path, const char* tail) {
    const std::string upper = standin::UpperAscii(path);
    const std::string wanted = standin::UpperAscii(tail);
    return upper.size() >= wanted.size() && upper.compare(upper.size() - wanted.size(), wanted.size(), wanted) == 0;
}

// What became of the machine, after a colon.
std::string MachineState(const RunRecords& run) {
    if (run.changed) return "what it changed is below";
    std::string state = "the machine is as it was";
    if (run.installedBefore && run.installedAfter)
        state += ", its earlier installation of the touchscreen" + (run.portBefore.empty() ? "" : " (" + run.portBefore + ")") +
                 " kept";
    return state;
}

// Where the files of an installation went.
std::string Where(const RunRecords& run) {
    std::string driver, programs;
    for (const std::string& path : run.filesWritten) {
        if (EndsWith(path, "\\SYSTEM32\\DRIVERS\\ZELVOK.SYS")) driver = path;
        if (EndsWith(path, "\\QUORVANE\\PADCLEAR.EXE")) programs = path.substr(0, path.rfind('\\'));
    }
    std::string where;
    if (!driver.empty()) where = "the driver in " + driver;
    if (!programs.empty()) where += (where.empty() ? "the programs in " : ", its programs in ") + programs;
    return where;
}

}  // namespace

std::string HowTheRunEnded(const RunRecords& run) {
    standin::ProgramEnd end;
    const bool recorded = !run.end.programEnds.empty() && standin::ParseProgramEnd(run.end.programEnds.back(), &end);
    if (!run.end.sessionEnds.empty())
        return "Ended with the session (" + SignalName(run.end.sessionEnds.back()) + ")" +
               (recorded && end.anyPage ? " on " + PageName(end.page) : "") + ": " + MachineState(run) + ".";
    if (!recorded) {
        if (run.end.status > 128)
            return "The setup was stopped by signal " + std::to_string(run.end.status - 128) + ": " + MachineState(run) + ".";
        return "How the setup ended is not recorded: " + MachineState(run) + ".";
    }
    if (!end.anyPage) return "Ended before its first page: " + MachineState(run) + ".";
    if (end.page == 0) return "Refused with a message box (\"" + end.texts[standin::kMessageBoxTextId] + "\"): " +
                              MachineState(run) + ".";
    if (end.page != IDD_INSTALL) return "Cancelled: " + MachineState(run) + ".";
    const std::string status = end.texts[IDC_INSTALL_STATUS];
    if (end.texts[IDC_REBOOT] == kCloseText)
        return "Not installed: the install page said \"" + status + "\", and the setup undid what it had done: " +
               MachineState(run) + ".";
    const std::string where = Where(run);
    return std::string(status == kInstalledText ? "Installed" : "Installed, but the install page said \"" + status + "\"") +
           (where.empty() ? "" : ": " + where) +
           (!run.end.restarts.empty() ? "; a restart was requested." : "; no restart was requested.");
}
