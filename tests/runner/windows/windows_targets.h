// The Windows build as a scenario target: SETUP.EXE started as a process on
// the Windows machine this runner runs on (a Wine prefix), its pages read from
// the live windows and driven with posted input.
#ifndef RUNNER_WINDOWS_TARGETS_H
#define RUNNER_WINDOWS_TARGETS_H

#include "targets.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct WindowsProgramOptions {
    std::string setupPath;                // SETUP.EXE, a Windows path
    std::string currentDirectory = "A:\\";
    std::string hookPath;                 // scenario_hook.dll, a Windows path
    std::string endSessionCommand;        // a command line that ends the machine's session
    std::vector<std::pair<std::string, std::string>> environment;  // added for the program
    int answerTimeoutMs = 5000;           // how long the program may take to take an input
    std::string shotsFolder;              // when set: a BMP of each page as it first shows
    bool trace = false;                   // print each page as it first shows
};

std::unique_ptr<Program> MakeWindowsProgram(const WindowsProgramOptions& options);

// The machine the runner runs on. %DISK% is the drive of the setup diskette.
std::unique_ptr<Machine> MakeWindowsMachine(const std::string& disk);

// The file in which the session-end stand-in records each request, one line
// of arguments a request, and whether a line asks for a restart.
std::string SessionEndLogPath();
// Where the runner's hook records the controls' earlier texts: the runner's
// file, not the machine's, and left out of the machine as SessionEndLogPath.
std::string ProgramTextsPath();
bool IsRestartRequest(const std::string& arguments);

#endif  // RUNNER_WINDOWS_TARGETS_H
