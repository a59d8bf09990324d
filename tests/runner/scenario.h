// Scenario files: runs of the setup program described as a user sees them,
// one step a line, played against either build.
#ifndef RUNNER_SCENARIO_H
#define RUNNER_SCENARIO_H

#include <string>
#include <vector>

struct Step {
    int line = 0;
    std::string text;                // the line as written, for reports
    std::vector<std::string> words;  // the step's words, quotes removed
};

// Reads a scenario file. False, with "line N: reason", when a line cannot be
// read as words or the file cannot be opened.
bool ReadScenario(const std::string& path, std::vector<Step>* steps, std::string* error);

// The same for a scenario held in a string.
bool ParseScenario(const std::string& text, std::vector<Step>* steps, std::string* error);

#endif  // RUNNER_SCENARIO_H
