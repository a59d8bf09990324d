// The end of the session. When the program is asked to end (Ctrl+C, a closed
// terminal, kill), the stand-in tells its top-level windows as Windows tells
// them at a log-off or a shutdown, WM_QUERYENDSESSION then WM_ENDSESSION,
// and ends the program.
#ifndef STANDIN_END_SESSION_H
#define STANDIN_END_SESSION_H

#include <windows.h>

namespace standin {

// Takes SIGINT, SIGTERM and SIGHUP as a request to end the session, from now
// on. For the native program, before its front-end starts.
void ListenForEndOfSession();

// Asks for the end of the session, as the signal `cause` does.
void RequestEndOfSession(int cause);

// True once the end has been asked for.
bool EndOfSessionRequested();

// A descriptor that becomes readable when the end is asked for, for a
// front-end to wait on beside its input; -1 when nobody listens.
int EndOfSessionFd();

// Sends WM_QUERYENDSESSION to every top-level window, then WM_ENDSESSION:
// TRUE when the session is ending and every window let it end, else FALSE
// (the end called off). lParam goes with the query, and with WM_ENDSESSION
// when it is TRUE. True when every window let the session end. The program
// goes on: whether it ends is up to its windows.
bool TellEndOfSession(bool ending, LPARAM lParam);

// Tells the windows as TellEndOfSession does, with lParam 0; notes the end on the
// machine (its session-end file); and ends the program with 128 and the
// signal's number, as the shell reports a program a signal ended. The
// program ends even if a window refuses: a signal is not refused.
[[noreturn]] void EndSessionNow();

}  // namespace standin

#endif  // STANDIN_END_SESSION_H
