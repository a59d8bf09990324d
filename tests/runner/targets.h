// What a scenario acts on: the setup program while it runs, and the machine
// it runs on. Each build provides both, and its way of reading a host file.
#ifndef RUNNER_TARGETS_H
#define RUNNER_TARGETS_H

#include <cstdint>
#include <string>
#include <vector>

class MachineState;

struct ControlState {
    int id = 0;
    std::string kind;
    bool visible = false;
    bool enabled = false;
    int check = 0;
    bool focus = false;
    std::string text;
    std::vector<std::string> earlierTexts;  // since its page opened, oldest first
};

// A message box is a page of no template: page 0.
constexpr int kMessageBoxPage = 0;
constexpr int kNoPage = -1;

struct PageState {
    int page = kNoPage;  // the template number of the active page
    std::vector<ControlState> controls;
};

class Program {
public:
    virtual ~Program() = default;
    virtual bool Start(std::string* error) = 0;
    virtual bool Running() = 0;
    // The active page. False when the program does not answer or has ended.
    virtual bool ReadState(PageState* state, std::string* error) = 0;
    // "click ID", "key NAME" or "close". False, with the reason, when refused.
    virtual bool Act(const std::string& action, std::string* error) = 0;
    // Ends the session while the program runs, as a log-off or a shutdown
    // does. False, with the reason, when the session's end could not be asked.
    virtual bool EndSession(std::string* error) = 0;
    // Tells the program's windows that the session ends (WM_QUERYENDSESSION,
    // then WM_ENDSESSION TRUE with ENDSESSION_CLOSEAPP) or that its end was
    // called off (WM_ENDSESSION FALSE), and leaves the process to itself:
    // nothing ends it. False, with the reason, when the messages could not be
    // delivered or a window did not let the session end.
    virtual bool TellEndOfSession(bool ending, std::string* error) = 0;
    // Starts another copy of the program on the machine while this one runs,
    // with the same current directory, and waits at most timeoutMs for it to
    // end. True with its exit code; false, with the reason, when it could
    // not start or did not end in time (it is then ended).
    virtual bool RunSecondCopy(int timeoutMs, int* exitCode, std::string* error) = 0;
    // The runs started from now on start in this folder of the machine
    // (a Windows path) as their current directory.
    virtual void StartIn(const std::string& folder) = 0;
    // While held, the program's timer ticks are not delivered: what a page
    // shows as it opens can be read before its first tick, however long the
    // reading takes. Ticks of a periodic timer come again once released.
    // Held from the start of each run.
    virtual void HoldTimers(bool hold) = 0;
    // Every file copy of the runs started from now on stops half-way, leaving
    // half the file in its destination and reporting a full disk.
    virtual void CutCopiesShort() = 0;
    // The runs started from now on meet the machine posing as `pose`, one
    // of the stand-in's: "64-bit-windows" (a 64-bit Windows, on which the
    // 32-bit program runs under WoW64) or "standard-user" (a user without
    // an administrator's rights). *playable false, with the reason, when
    // this machine cannot be played so; false, with the error, when that
    // cannot be told.
    virtual bool Pose(const std::string& pose, bool* playable, std::string* reason) = 0;
    // Waits at most timeoutMs for the program to end. True with its exit code.
    virtual bool WaitExit(int timeoutMs, int* exitCode) = 0;
    virtual void Kill() = 0;
    // What the program printed, for a failure report ("" if nothing).
    virtual std::string Log() = 0;
};

class Machine {
public:
    virtual ~Machine() = default;
    // %WINDIR%, %PROGRAMS% and %DISK% at the start of a path.
    virtual std::string ExpandPath(const std::string& path) = 0;
    // A Windows path of the machine as a path this process can open.
    virtual bool HostPath(const std::string& windowsPath, std::string* hostPath, std::string* error) = 0;
    virtual int RestartRequests() = 0;
    // The whole machine (machine_state.h): every key and value of
    // HKEY_LOCAL_MACHINE and every folder and file of its drives, with the
    // bytes of each file up to kKeptFileSize when withBytes. False, with the
    // reason, when it cannot be read.
    virtual bool ReadWhole(MachineState* state, bool withBytes, std::string* error) = 0;
};

// Reads the whole file at a path of this host: a scenario, or a file of the
// machine. False, with the reason, when it cannot.
bool ReadHostFile(const std::string& path, std::string* bytes, std::string* error);

// The read-only attribute of a file of the machine at a path of this host,
// as the machine's programs see it, and its change. False, with the reason,
// when there is no such file or it cannot be changed.
bool ReadHostReadOnly(const std::string& path, bool* readOnly, std::string* error);
bool SetHostReadOnly(const std::string& path, bool readOnly, std::string* error);

#endif  // RUNNER_TARGETS_H
