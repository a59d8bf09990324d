// A small model of the setup: what each run of a case shows on its pages and
// leaves on the machine, written as a scenario file. It knows the setup
// only by what it does, never by its code: the pages and their buttons, the
// values it writes and records, what a Cancel puts back, the install work.
#ifndef RANDOM_MODEL_H
#define RANDOM_MODEL_H

#include "random_case.h"

#include <string>

namespace random_runs {

// The scenario of a case: before each run its changes and `snapshot`, then
// the run's actions with the pages the model predicts, then the machine the
// model predicts as expect- steps and `expect-machine`, which fails on any
// other change. *runs gets the number of runs.
std::string WriteScenario(const Case& c, size_t* runs);

}  // namespace random_runs

#endif  // RANDOM_MODEL_H
