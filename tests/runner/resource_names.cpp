/*
 * Turns a header's text into a name-to-number map, one line at a time: lines that don't fit are
 * skipped, and only an unreadable file or an empty result fails.
 */
#include "resource_names.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// The number of a #define's value: "1061", "-1", "(0x40)".
bool ParseValue(std::string text, int* value) {
    while (text.size() >= 2 && text.front() == '(' && text.back() == ')') text = text.substr(1, text.size() - 2);
    // "()" strips down to nothing, which strtol would let through as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 takes the radix from the prefix: "0x40" gives 64, "010" gives 8.
    const long parsed = std::strtol(text.c_str(), &end, 0);
    if (errno || !end || *end) return false;
    *value = static_cast<int>(parsed);
    return true;
}

}  // namespace

bool ReadResourceNames(const std::string& path, ResourceNames* names, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    names->clear();
    std::string line;
    while (std::getline(in, line)) {
        const size_t comment = line.find("//");
        if (comment != std::string::npos) line.erase(comment);
        std::istringstream words(line);
        std::string directive, name, valueText, rest;
        // An include guard has no third word and "(1 + 2)" has too many, so both are passed over.
        if (!(words >> directive >> name >> valueText) || directive != "#define" || (words >> rest)) continue;
        int value = 0;
        if (ParseValue(valueText, &value)) (*names)[name] = value;
    }
    // Checked before the buttons go in, since afterwards the map is never empty.
    if (names->empty()) {
        *error = path + " names no identifier";
        return false;
    }
    // The dialog manager's own buttons, which a message box has.
    names->emplace("IDOK", IDOK);
    names->emplace("IDCANCEL", IDCANCEL);
    return true;
}
