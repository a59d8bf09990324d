#include "scenario.h"

#include "targets.h"
#include "words.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace {

// Deeper than this is refused, a cycle that different spellings of one file
// hid included.
constexpr size_t kMaxIncludeDepth = 16;

// The folder of a path, with its separator; "" for a bare name.
std::string FolderOf(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? "" : path.substr(0, separator + 1);
}

// One file however it is spelt, where the host can tell.
std::string IdentityOf(const std::string& path) {
    std::error_code code;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, code);
    return code ? path : canonical.string();
}

// Parses text, whose includes are relative to folder. Each step's place is
// prefix and its line; open holds the files being read, outermost first.
bool Parse(const std::string& text, const std::string& folder, const std::string& prefix,
           std::vector<std::string>* open, std::vector<Step>* steps, std::string* error) {
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Step step;
        step.line = number;
        step.where = prefix + std::to_string(number);
        step.text = line;
        std::string why;
        if (!native::SplitWords(line, &step.words, &why)) {
            *error = "line " + step.where + ": " + why;
            return false;
        }
        if (step.words.empty()) continue;
        if (step.words[0] != "include") {
            steps->push_back(step);
            continue;
        }
        const std::string fail = "line " + step.where + ": ";
        if (step.words.size() != 2) {
            *error = fail + "include takes a file";
            return false;
        }
        const std::string& name = step.words[1];
        const std::string path = folder + name;
        const std::string identity = IdentityOf(path);
        if (std::find(open->begin(), open->end(), identity) != open->end()) {
            *error = fail + "include " + name + ": an include cycle, that file is being read already";
            return false;
        }
        if (open->size() > kMaxIncludeDepth) {
            *error = fail + "include " + name + ": includes nested more than " + std::to_string(kMaxIncludeDepth) +
                     " deep";
            return false;
        }
        std::string included;
        if (!ReadHostFile(path, &included, &why)) {
            *error = fail + "include " + name + ": " + why;
            return false;
        }
        open->push_back(identity);
        const size_t before = steps->size();
        const bool parsed = Parse(included, FolderOf(path), step.where + ": " + name + ":", open, steps, error);
        open->pop_back();
        if (!parsed) return false;
        // An include that plays nothing would pass whatever it promised.
        if (steps->size() == before) {
            *error = fail + "include " + name + ": holds no step, only blank lines and comments";
            return false;
        }
    }
    return true;
}

}  // namespace

bool ParseScenario(const std::string& text, std::vector<Step>* steps, std::string* error) {
    steps->clear();
    std::vector<std::string> open;
    return Parse(text, "", "", &open, steps, error);
}

bool ReadScenario(const std::string& path, std::vector<Step>* steps, std::string* error) {
    steps->clear();
    std::string text;
    if (!ReadHostFile(path, &text, error)) return false;
    std::vector<std::string> open = {IdentityOf(path)};
    return Parse(text, FolderOf(path), "", &open, steps, error);
}
