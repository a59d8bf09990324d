// make_machine: makes the simulated machines that ./run.sh and the tests use
// (machine_report tells what a run changed on one).
//
//   make_machine create MACHINE DISKETTE [--import FILE.reg] [--files X=DIR]...
//       a fresh Windows NT 4.0 in MACHINE (missing or empty), drive A: holding
//       the DISKETTE folder; with --import, its HKEY_LOCAL_MACHINE is that of
//       a regedit export, and what the import kept and left out is said. Each
//       file the export's services name (ImagePath) gets a placeholder, which
//       the run's report and show mark as such; --files lays a copy of the
//       host folder DIR in as drive X: first (B to Z), so that the files it
//       holds are the real ones.
//   make_machine prepare MACHINE DISKETTE [--new] [--import FILE.reg] [--files X=DIR]... [--lock-fd FD]
//       the machine a run is to use: a missing or empty folder becomes a fresh
//       machine, a machine is kept (--new: made fresh again, else its
//       registry.reg, when an earlier version wrote it, written anew as this
//       version's); prints "fresh" or "kept", and says the import on
//       standard error. Anything else is
//       refused and left as it is. The machine is locked as a run's while
//       this program runs; FD is a descriptor of MACHINE whose lock the
//       caller holds already.
//
// A new machine is made beside MACHINE and takes its place only when
// complete: a machine that cannot be made (an export refused, a diskette
// unreadable, a disk full) leaves the folder as it was, the machine in it too.
#include "ascii.h"
#include "message_text.h"
#include "registry_store.h"
#include "standin.h"
#include "tool_messages.h"

#include <cstdio>
#include <cstdlib>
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
    int lockFd = -1;  // a descriptor of the machine's folder whose run lock the caller holds
    std::vector<standin::DriveFiles> drives;  // --files X=DIR
};

// Says on out what the import of request.exportFile kept and left out.
void SayImport(const Request& request, const standin::ImportSummary& summary, FILE* out) {
    const size_t width = tool::OutputWidth(out);
    auto say = [out, width](const std::string& line) { tool::PrintWrapped(out, line, width); };
    for (const std::string& line : standin::regedit4::DescribeImport(summary.counts, request.exportFile)) say(line);
    say("Windows directory: " + summary.windowsDirectory +
        (summary.systemRootRefused ? " (the export's SystemRoot is no folder of the machine's hard drives: the "
                                     "fresh machine's)"
         : summary.systemRootFromExport ? "" : " (the export has no SystemRoot: the fresh machine's)"));
    if (summary.commonPrograms.empty())
        say("Common Programs: no folder of the machine's hard drives; left as the export has it");
    else
        say("Common Programs: " + summary.commonPrograms +
            (summary.commonProgramsFromExport ? "" : " (the export has none: the fresh machine's)"));
    std::string files = "Files its services name (ImagePath): ";
    const size_t conflicts = summary.conflicts.size();
    if (summary.implied == 0)
        files += "none";
    else if (summary.placeholders == summary.implied)
        files += Count(summary.implied, "file, a placeholder", "files, each a placeholder") +
                 " (--files X=DIR lays in the real ones)";
    else
        files += Count(summary.implied, "file", "files") + ": " +
                 Count(summary.placeholders, "placeholder", "placeholders") + ", " +
                 std::to_string(summary.implied - summary.placeholders - conflicts) + " laid in by --files" +
                 (conflicts ? ", " + Count(conflicts, "left out for a conflict", "left out for conflicts") : "");
    say(files + ".");
    for (const std::string& conflict : summary.conflicts) say(conflict);
    if (summary.imagePathsNotPlaced)
        say(Count(summary.imagePathsNotPlaced, "ImagePath names", "ImagePath values name") +
            " no file of the machine's drives (another variable, a network path, A:, no path at all): no file made.");
}

// Says on out what each tree laid in took.
void SayDrives(const std::vector<standin::DriveFiles>& drives, FILE* out) {
    for (const standin::DriveFiles& drive : drives) {
        std::string line = std::string("Drive ") + drive.letter + ": " + Count(drive.counts.files, "file", "files") +
                           " and " + Count(drive.counts.folders, "folder", "folders") + " of " + drive.folder;
        if (drive.counts.leftOut)
            line += "; " + Count(drive.counts.leftOut, "link or special file", "links and special files") + " left out";
        tool::PrintWrapped(out, line + ".", tool::OutputWidth(out));
    }
}

// Removes what makings cut short left beside the machine's folder, and says so.
void SayAbandonedRemoved(const std::string& machine) {
    for (const std::string& path : standin::RemoveAbandonedBeside(machine))
        tool::Say("removed " + path + ", left by the making of a machine that was cut short");
}

// Makes the machine of request in its folder; says the import on out. The
// new machine's folder stays locked as a run's until this program ends.
void Make(const Request& request, FILE* out) {
    static standin::Descriptor held;
    SayAbandonedRemoved(request.machine);
    std::string error, leftBehind;
    std::vector<standin::DriveFiles> drives = request.drives;
    standin::MachineOptions options;
    options.drives = &drives;
    options.startOver = request.startOver;
    options.held = &held;
    options.leftBehind = &leftBehind;
    standin::ImportSummary summary;
    const bool made = request.exportFile.empty()
                          ? standin::CreateFreshMachine(request.machine, request.diskette, &error, options)
                          : standin::CreateImportedMachine(request.machine, request.diskette, request.exportFile,
                                                           &summary, &error, options);
    if (!made) Die(error + "; nothing was changed");
    if (!leftBehind.empty()) tool::Say(leftBehind);
    if (!request.exportFile.empty()) SayImport(request, summary, out);
    SayDrives(drives, out);
}

// The verb create.
int Create(const Request& request) {
    Make(request, stdout);
    return 0;
}

// The verb prepare.
int Prepare(const Request& request) {
    std::string why;
    switch (standin::ExamineFolder(request.machine, &why)) {
        case standin::FolderState::Missing:
        case standin::FolderState::Empty:
            break;
        case standin::FolderState::Machine:
        case standin::FolderState::UnmarkedMachine:
            if ((!request.exportFile.empty() || !request.drives.empty()) && !request.startOver)
                Die(standin::Abridged(request.machine) + " holds a machine already; --new starts over with " +
                    (request.exportFile.empty() ? "the drives given" : "the export"));
            standin::SetMachineRoot(request.machine);
            if (!standin::TakeRunLock(request.lockFd, &why)) Die(why);
            if (request.startOver) break;
            // Kept for the run: a machine made before the mark gets it now.
            if (!standin::AdoptMachineFolder(request.machine, &why))
                Die(why + "; nothing was changed. Give an empty or a new folder for a new machine.");
            for (const std::string& name : standin::RemoveStaleTemporaries())
                tool::Say("removed " + request.machine + "/" + name + ", left by a run that was cut short");
            // An earlier version's registry.reg becomes this version's before the run.
            if (std::string said; standin::UpgradeRegistry(&said)) tool::Say(said);
            SayAbandonedRemoved(request.machine);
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
                 "usage: make_machine create MACHINE DISKETTE [--import FILE.reg] [--files X=DIR]...\n"
                 "       make_machine prepare MACHINE DISKETTE [--new] [--import FILE.reg] [--files X=DIR]...\n"
                 "                            [--lock-fd FD]\n");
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
        } else if (option == "--files" && i + 1 < argc) {
            const std::string given = argv[++i];
            standin::DriveFiles drive;
            drive.letter = static_cast<char>(given.size() > 2 ? standin::UpperAscii(given[0]) : 0);
            drive.folder = given.size() > 2 ? given.substr(2) : "";
            if (given.size() <= 2 || given[1] != '=' || drive.letter < 'A' || drive.letter > 'Z') {
                tool::Say("--files takes a drive letter and a folder: --files C=DIR, not " + standin::Abridged(given));
                return 2;
            }
            request.drives.push_back(drive);
        } else if (option == "--lock-fd" && i + 1 < argc && verb == "prepare") {
            char* end = nullptr;
            const long fd = std::strtol(argv[++i], &end, 10);
            if (!end || *end || fd < 0 || fd > 1023) {
                Usage();
                return 2;
            }
            request.lockFd = static_cast<int>(fd);
        } else {
            Usage();
            return 2;
        }
    }
    return verb == "create" ? Create(request) : Prepare(request);
}
