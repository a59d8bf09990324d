// Plays a scenario's steps against a program and its machine.
#ifndef RUNNER_PLAYER_H
#define RUNNER_PLAYER_H

#include "resource_names.h"
#include "scenario.h"
#include "targets.h"

struct PlayOptions {
    int timeoutMs = 5000;  // the bound of every waiting step
    ResourceNames names;   // what a page or control may be called instead of its number
};

struct PlayResult {
    bool passed = true;
    bool playable = true;  // false: a step asked for what this machine cannot be (reason)
    int line = 0;        // the failing step's line in the file that holds it
    std::string where;   // the step's place, through includes (Step::where)
    std::string step;    // the failing step as written
    std::string reason;  // what was seen instead
};

PlayResult PlayScenario(const std::vector<Step>& steps, Program* program, Machine* machine,
                        const PlayOptions& options);

// Prints a scenario's line: PASS; FAIL with the line, the step and what was
// seen instead; or SKIP with why the file cannot be played on this machine,
// then the step's line.
void PrintResult(const std::string& name, const PlayResult& result);

// The steps a scenario file may hold, from the player's table of them: a
// line each, with the words it takes and what it does; for the runners'
// --steps.
std::string StepsHelp();

// The last `lines` lines of a log, indented to stand under a result.
std::string IndentedTail(const std::string& log, size_t lines);

#endif  // RUNNER_PLAYER_H
