#include "scenario.h"

#include "words.h"

#include <fstream>
#include <sstream>

bool ParseScenario(const std::string& text, std::vector<Step>* steps, std::string* error) {
    std::istringstream in(text);
    steps->clear();
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Step step;
        std::string why;
        if (!standin::SplitWords(line, &step.words, &why)) {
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
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseScenario(text.str(), steps, error);
}
