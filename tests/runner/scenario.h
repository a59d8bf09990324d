// Scenario files: runs of the setup program described as a user sees them,
// one step a line, played against either build. "include FILE" stands for
// the steps of FILE, a path relative to the file that includes it.
#ifndef RUNNER_SCENARIO_H
#define RUNNER_SCENARIO_H

#include <string>
#include <vector>

struct Step {
    int line = 0;                    // in the file that holds the step
    std::string where;               // "LINE", or through includes "LINE: FILE:LINE..."
    std::string text;                // the line as written, for reports
    std::vector<std::string> words;  // the step's words, quotes removed
};

// Reads a scenario file with the files it includes. False, with "line
// WHERE: reason", when a line cannot be read as words, an include names a
// file that cannot be read, one being read already (a cycle) or one that
// holds no step, or the file cannot be read.
bool ReadScenario(const std::string& path, std::vector<Step>* steps, std::string* error);

// The same for a scenario held in a string; it includes files relative to
// the current folder.
bool ParseScenario(const std::string& text, std::vector<Step>* steps, std::string* error);

#endif  // RUNNER_SCENARIO_H
