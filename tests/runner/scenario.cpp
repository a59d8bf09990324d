#include "scenario.h"

#include "targets.h"
#include "words.h"

#include <sstream>

bool ParseScenario(const std::string& text, std::vector<Step>* steps, std::string* error) {
    std::istringstream in(text);
    steps->clear();
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Step step;
        std::string why;
        if (!native::SplitWords(line, &step.words, &why)) {
            *error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        if (step.words.empty()) continue;
        step.line = number;
        step.text = line;
        steps->push_back(step);
    }
    return true;
}

bool ReadScenario(const std::string& path, std::vector<Step>* steps, std::string* error) {
    std::string text;
    return ReadHostFile(path, &text, error) && ParseScenario(text, steps, error);
}
