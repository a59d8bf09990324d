// A command line started on the machine and left to run on its own.
#ifndef RUNNER_STARTED_COMMAND_H
#define RUNNER_STARTED_COMMAND_H

#include <string>

// Starts the command line in the runner's environment and folder, and closes
// the handles CreateProcess gave for it when they are its own. False, with
// the reason, when it cannot start.
bool StartCommand(const std::string& commandLine, std::string* error);

#endif  // RUNNER_STARTED_COMMAND_H
