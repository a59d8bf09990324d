// machine_report: reports on a simulated machine (make_machine makes them):
// what a run changed on it, and what it holds.
//
//   machine_report snapshot MACHINE SNAPSHOT  marks where the run begins: how far
//                                             the journal and the change record
//                                             went, the restart requests and the
//                                             sessions ended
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
// A snapshot is a folder: mark, one line that says how far the registry's
// journal and the stand-in's change record went when it was taken; restart,
// session-end and the program's end copied byte for byte. compare reads the
// registry changes and the files the record notes since the mark (file
// notes: change_record.h), and reads again only what they touched. The
// machine's files are read beneath its folder without following a link;
// temporary files of the stand-in are no files of the machine.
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
