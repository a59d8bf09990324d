// The native build as a scenario target: the stand-in's program, started as a
// process on a simulated machine and driven over its control channel.
#ifndef RUNNER_NATIVE_TARGETS_H
#define RUNNER_NATIVE_TARGETS_H

#include "targets.h"

#include <memory>

// A program on the machine in `machineFolder`. Its output goes to `logPath`,
// or to this process's standard error when `logPath` is empty.
std::unique_ptr<Program> MakeNativeProgram(const std::string& setupProgram, const std::string& machineFolder,
                                           const std::string& logPath, int answerTimeoutMs);
std::unique_ptr<Machine> MakeNativeMachine(const std::string& machineFolder);

#endif  // RUNNER_NATIVE_TARGETS_H
