// The native program: chooses the simulated machine and the front-end, then
// runs the setup's WinMain as Windows would.
#include "end_session.h"
#include "frontends.h"
#include "kernel_objects.h"
#include "program_end.h"
#include "standin.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: setup --machine DIR [--lock-fd FD] [--cd PATH] [--control FD [--trace]]\n"
                 "  --machine DIR  the folder of the simulated machine\n"
                 "  --lock-fd FD   a descriptor of DIR whose lock the caller holds for this run\n"
                 "  --cd PATH      the program's current directory on that machine (A:\\)\n"
                 "  --control FD   take input from a test tool on file descriptor FD\n"
                 "  --trace        print each page when it is shown (with --control)\n"
                 "Without --control the pages are shown on the terminal of standard input\n"
                 "and output, for keys and mouse clicks.\n"
                 "The environment variable STANDIN_FAIL names calls that are to fail;\n"
                 "STANDIN_POSE, what the machine poses as (64-bit-windows, standard-user).\n"
                 "SIGINT (Ctrl+C), SIGTERM and SIGHUP end the session: the pages hear it as\n"
                 "Windows tells them of a log-off, then the program ends with 128 + the signal.\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string machine, currentDirectory = "A:\\";
    int controlFd = -1, lockFd = -1;
    bool trace = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        bool hasValue = i + 1 < argc;
        if (option == "--machine" && hasValue) {
            machine = argv[++i];
        } else if (option == "--cd" && hasValue) {
            currentDirectory = argv[++i];
        } else if ((option == "--control" || option == "--lock-fd") && hasValue) {
            char* end = nullptr;
            long fd = std::strtol(argv[++i], &end, 10);
            if (!end || *end || fd < 0 || fd > 1023) {
                Usage();
                return 2;
            }
            (option == "--control" ? controlFd : lockFd) = static_cast<int>(fd);
        } else if (option == "--trace") {
            trace = true;
        } else {
            Usage();
            return 2;
        }
    }
    if (machine.empty() || (trace && controlFd < 0)) {
        Usage();
        return 2;
    }
    if (controlFd < 0 && (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))) {
        std::fprintf(stderr,
                     "setup: standard input and output are not a terminal. Run it on a terminal\n"
                     "(./run.sh does), or let a test tool drive it with --control FD.\n");
        return 2;
    }
    std::string why;
    if (!standin::AdoptMachineFolder(machine, &why)) {
        std::fprintf(stderr, "setup: %s\n", why.c_str());
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    standin::SetMachineRoot(machine);
    if (!standin::TakeRunLock(lockFd, &why)) {
        std::fprintf(stderr, "setup: %s\n", why.c_str());
        return 2;
    }
    for (const std::string& name : standin::RemoveStaleTemporaries())
        std::fprintf(stderr, "setup: removed %s/%s, left by a run that was cut short\n", machine.c_str(),
                     name.c_str());
    standin::SetCurrentDirectory(currentDirectory);
    standin::LoadFailuresFromEnvironment();
    standin::LoadPosesFromEnvironment();
    // Before the terminal front-end starts, so that ncurses leaves these
    // signals to the stand-in.
    standin::ListenForEndOfSession();
    std::unique_ptr<standin::FrontEnd> frontEnd;
    if (controlFd >= 0) {
        frontEnd = native::MakeControlFrontEnd(controlFd, trace ? stderr : nullptr);
    } else {
        std::string error;
        frontEnd = native::MakeTerminalFrontEnd(&error);
        if (!frontEnd) {
            std::fprintf(stderr, "setup: %s\n", error.c_str());
            return 2;
        }
    }
    standin::SetFrontEnd(frontEnd.get());

    char commandLine[] = "";
    int exitCode = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
    // For the run's report: the page it ended on.
    standin::NoteProgramEnd(false);
    standin::SetFrontEnd(nullptr);
    frontEnd.reset();  // restores the terminal
    // Windows would close them with the process; here a key, a folder or the
    // token left open is a fault of the program, and the run fails with it.
    if (const size_t open = standin::OpenKeyCount()) {
        std::fprintf(stderr, "setup stand-in: the program ended with %zu registry key%s open\n", open,
                     open == 1 ? "" : "s");
        exitCode = 3;
    }
    if (const size_t open = standin::OpenFolderCount()) {
        std::fprintf(stderr, "setup stand-in: the program ended with %zu folder%s open\n", open,
                     open == 1 ? "" : "s");
        exitCode = 3;
    }
    if (const size_t open = standin::OpenTokenCount()) {
        std::fprintf(stderr, "setup stand-in: the program ended with %zu handle%s of its token open\n", open,
                     open == 1 ? "" : "s");
        exitCode = 3;
    }
    std::fflush(nullptr);
    return exitCode;
}
