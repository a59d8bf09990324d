// make_machine: makes the simulated machines that ./run.sh and the tests use
// (machine_report tells what a run changed on one).
//
//   make_machine create MACHINE DISKETTE [--import FILE.reg]
//       a fresh Windows NT 4.0 in MACHINE (missing or empty), drive A: holding
//       the DISKETTE folder; with --import, its HKEY_LOCAL_MACHINE is that of
//       a regedit export, and what the import kept and left out is said
//   make_machine prepare MACHINE DISKETTE [--new] [--import FILE.reg]
//       the machine a run is to use: a missing or empty folder becomes a fresh
//       machine, a machine is kept (--new: made fresh again); prints "fresh"
//       or "kept", and says the import on standard error. Anything else is
//       refused and left as it is.
#include "standin.h"
#include "tool_messages.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using tool::Count;
using tool::Die;

// What the command line asks of a machine to make.
struct Request {
    std::string machine;
    std::string diskette;
    std::string exportFile;
    bool startOver = false;
};

// Says on out what the import of request.exportFile kept and left out.
void SayImport(const Request& request, const standin::ImportSummary& summary, FILE* out) {
    const standin::regedit4::ImportCounts& counts = summary.counts;
    std::fprintf(out, "HKEY_LOCAL_MACHINE of %s: %s and %s.\n", request.exportFile.c_str(),
                 Count(counts.keys, "key", "keys").c_str(), Count(counts.values, "value", "values").c_str());
    std::vector<std::string> leftOut;
    if (counts.otherRootKeys || counts.otherRootValues)
        leftOut.push_back(Count(counts.otherRootKeys, "key", "keys") + " and " +
                          Count(counts.otherRootValues, "value", "values") +
                          " of other roots (HKEY_CURRENT_USER, HKEY_USERS, ...)");
    if (counts.keysNotInCodePage)
        leftOut.push_back(Count(counts.keysNotInCodePage, "key", "keys") +
                          " whose names code page 1252 cannot hold, with their values");
    if (counts.valuesNotInCodePage)
        leftOut.push_back(Count(counts.valuesNotInCodePage, "value", "values") +
                          " whose names or text code page 1252 cannot hold (or under such keys)");
    if (counts.valuesTooLarge)
        leftOut.push_back(Count(counts.valuesTooLarge, "value", "values") + " larger than 1 MB");
    if (leftOut.empty()) std::fprintf(out, "Left out: nothing.\n");
    for (const std::string& line : leftOut) std::fprintf(out, "Left out: %s.\n", line.c_str());
    std::fprintf(out, "Windows directory: %s%s\n", summary.windowsDirectory.c_str(),
                 summary.systemRootFromExport ? "" : " (the export has no SystemRoot: the fresh machine's)");
    if (summary.commonPrograms.empty())
        std::fprintf(out, "Common Programs: not a folder of a drive; left as the export has it\n");
    else
        std::fprintf(out, "Common Programs: %s%s\n", summary.commonPrograms.c_str(),
                     summary.commonProgramsFromExport ? "" : " (the export has none: the fresh machine's)");
}

// Makes the machine of request in its folder, which holds none; says the
// import on out.
void Make(const Request& request, FILE* out) {
    std::string error;
    if (request.exportFile.empty()) {
        if (!standin::CreateFreshMachine(request.machine, request.diskette, &error)) Die(error);
        return;
    }
    standin::ImportSummary summary;
    if (!standin::CreateImportedMachine(request.machine, request.diskette, request.exportFile, &summary, &error))
        Die(error);
    SayImport(request, summary, out);
}

// The verb create.
int Create(const Request& request) {
    Make(request, stdout);
    return 0;
}

// The verb prepare.
int Prepare(const Request& request) {
    std::string why, error;
    switch (standin::ExamineFolder(request.machine, &why)) {
        case standin::FolderState::Missing:
        case standin::FolderState::Empty:
            break;
        case standin::FolderState::Machine:
        case standin::FolderState::UnmarkedMachine:
            if (!request.exportFile.empty() && !request.startOver)
                Die(request.machine + " holds a machine already; --new --import starts over with the export");
            if (request.startOver) {
                if (!standin::EmptyMachineFolder(request.machine, &error)) Die(error);
                break;
            }
            // Kept for the run: a machine made before the mark gets it now.
            if (!standin::AdoptMachineFolder(request.machine, &why))
                Die(why + "; nothing was changed. Give an empty or a new folder for a new machine.");
            standin::SetMachineRoot(request.machine);
            for (const std::string& name : standin::RemoveStaleTemporaries())
                tool::Say("removed " + request.machine + "/" + name + ", left by a run that was cut short");
            std::printf("kept\n");
            return 0;
        case standin::FolderState::Other:
            Die(why + "; nothing was changed. Give an empty or a new folder for a new machine.");
    }
    Make(request, stderr);
    std::printf("fresh\n");
    return 0;
}

void Usage() {
    std::fprintf(stderr,
                 "usage: make_machine create MACHINE DISKETTE [--import FILE.reg]\n"
                 "       make_machine prepare MACHINE DISKETTE [--new] [--import FILE.reg]\n");
}

}  // namespace

int main(int argc, char** argv) {
    tool::SetProgramName(argv[0]);
    const std::string verb = argc > 1 ? argv[1] : "";
    if ((verb != "create" && verb != "prepare") || argc < 4) {
        Usage();
        return 2;
    }
    Request request;
    request.machine = argv[2];
    request.diskette = argv[3];
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--new" && verb == "prepare") {
            request.startOver = true;
        } else if (option == "--import" && i + 1 < argc) {
            request.exportFile = argv[++i];
        } else {
            Usage();
            return 2;
        }
    }
    return verb == "create" ? Create(request) : Prepare(request);
}
