#include "end_session.h"

#include "program_end.h"

#include "standin.h"
#include "window_internal.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace standin {
namespace {

volatile sig_atomic_t g_cause = 0;
int g_pipe[2] = {-1, -1};

void OnEndRequest(int cause) {
    const int saved = errno;
    if (!g_cause) g_cause = cause;
    if (g_pipe[1] >= 0) {
        const char byte = 1;
        ssize_t ignored = write(g_pipe[1], &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

const char* SignalName(int cause) {
    switch (cause) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

// One line on the machine, for the run's report.
void NoteOnMachine(int cause) {
    const int fd = OpenMachineFile("session-end", O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0) return;
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%s\n", SignalName(cause));
    if (length > 0) {
        ssize_t ignored = write(fd, line, static_cast<size_t>(length));
        (void)ignored;
    }
    close(fd);
}

}  // namespace

void ListenForEndOfSession() {
    if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = OnEndRequest;
    sigemptyset(&action.sa_mask);
    // Calls under way carry on; the front-ends' waits end on the pipe.
    action.sa_flags = SA_RESTART;
    for (int cause : {SIGINT, SIGTERM, SIGHUP}) sigaction(cause, &action, nullptr);
}

void RequestEndOfSession(int cause) { OnEndRequest(cause); }

bool EndOfSessionRequested() { return g_cause != 0; }

int EndOfSessionFd() { return g_pipe[0]; }

bool TellEndOfSession(bool ending, LPARAM lParam) {
    // The pages from the top one down, then the other windows without a
    // parent: the order in which they lie on the screen.
    std::vector<HWND> windows(OpenPages().rbegin(), OpenPages().rend());
    for (HWND window : TopLevelWindows())
        if (!window->dialogProc) windows.push_back(window);

    bool agreed = true;
    for (HWND window : windows) {
        if (!IsLiveWindow(window)) continue;
        // A page that leaves the query to the dialog manager lets the
        // session end, as DefWindowProc does.
        const LRESULT answer = SendMessageA(window, WM_QUERYENDSESSION, 0, lParam);
        if (!answer && !window->dialogProc) agreed = false;
    }
    const BOOL ends = ending && agreed ? TRUE : FALSE;
    for (HWND window : windows)
        if (IsLiveWindow(window)) SendMessageA(window, WM_ENDSESSION, ends, ends ? lParam : 0);
    return agreed;
}

void EndSessionNow() {
    const int cause = g_cause ? g_cause : SIGTERM;
    TellEndOfSession(true, 0);
    NoteOnMachine(cause);
    NoteProgramEnd(true);
    std::fflush(nullptr);
    std::exit(128 + cause);
}

}  // namespace standin
