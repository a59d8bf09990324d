// machine_report: reports on a simulated machine (make_machine makes them):
// what a run changed on it, and what it holds.
//
//   machine_report snapshot MACHINE SNAPSHOT  records the registry, the files of
//                                             the drives, the restart requests and
//                                             the sessions ended
//   machine_report compare SNAPSHOT MACHINE [--status N] [--save FILE]
//                                             prints what changed since then, after
//                                             how the run ended (its exit status N);
//                                             --save writes the report to FILE too
//   machine_report keep MACHINE REPORT        keeps the report file REPORT in
//                                             MACHINE/reports, numbered and dated,
//                                             and prints where
//   machine_report show MACHINE [KEY]         prints the registry as its programs
//                                             see it (the journal applied), as
//                                             REGEDIT4 text; without KEY, then the
//                                             files of the drives, as comments
//   machine_report export MACHINE FILE.reg    writes the registry as a regedit
//                                             export, to compare with another
//
// A snapshot is a folder: registry.reg, the registry as the machine's
// programs see it (registry.reg with its journal); restart and session-end
// copied byte for byte; and files.txt with one line per file or folder of
// the drives, the placeholders of an import marked (implied_files.h). A file
// is told by its size, inode and times and a hash of its bytes, read a piece
// at a time (one over 64 MB by the first alone); compare reads again only
// what changed since. The machine's files are read beneath its folder
// without following a link; temporary files of the stand-in are no files
// of the machine.
//
// This file holds main; snapshot, compare and keep are the run's report's
// (run_report.cpp), show and export the registry viewer's (registry_viewer.cpp);
// both read the machine through machine_reading.h.
#include "registry_viewer.h"
#include "run_report.h"
#include "tool_messages.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: machine_report snapshot MACHINE SNAPSHOT\n"
                 "       machine_report compare SNAPSHOT MACHINE [--status N] [--save FILE]\n"
                 "       machine_report keep MACHINE REPORT\n"
                 "       machine_report show MACHINE [KEY]\n"
                 "       machine_report export MACHINE FILE.reg\n");
}

}  // namespace

int main(int argc, char** argv) {
    tool::SetProgramName(argv[0]);
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "show" && (argc == 3 || argc == 4)) return Show(argv[2], argc == 4 ? argv[3] : "");
    if (verb == "compare" && argc >= 4) {
        int status = -1;
        std::string save;
        for (int i = 4; i + 1 < argc; i += 2) {
            const std::string option = argv[i];
            if (option == "--status") {
                status = std::atoi(argv[i + 1]);
            } else if (option == "--save") {
                save = argv[i + 1];
            } else {
                Usage();
                return 2;
            }
        }
        if (argc % 2 == 0) return Compare(argv[2], argv[3], status, save);
    }
    if (argc != 4) {
        Usage();
        return 2;
    }
    if (verb == "snapshot") return Snapshot(argv[2], argv[3]);
    if (verb == "keep") return Keep(argv[2], argv[3]);
    if (verb == "export") return Export(argv[2], argv[3]);
    Usage();
    return 2;
}
