// Puts a machine back as a snapshot of it found it, so that many scenarios
// can be played on one machine (scenario_runner.exe --put-back).
#ifndef RUNNER_PUT_BACK_H
#define RUNNER_PUT_BACK_H

#include "machine_state.h"

#include <string>

class Machine;

// Puts the machine back as the snapshot found it: keys, values, folders and
// files that came are removed, those that went or changed are written back,
// and each file takes back its read-only attribute.
// The snapshot must have been taken with the files' bytes; a larger file
// that changed cannot be put back. Then reads the machine again and fails
// unless it is as the snapshot says. A file written back takes its new time
// of last write into the snapshot. False, with the reason, on any failure.
bool PutBack(Machine* machine, MachineState* snapshot, std::string* error);

#endif  // RUNNER_PUT_BACK_H
