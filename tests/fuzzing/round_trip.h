// What the fuzz targets check besides crashes: a text the stand-in wrote
// reads back as what it was written from.
#ifndef TESTS_FUZZING_ROUND_TRIP_H
#define TESTS_FUZZING_ROUND_TRIP_H

#include "ascii.h"
#include "registry_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Text as a terminal shows it: line ends kept, other bytes outside
// printable ASCII as \xNN, so that a NUL or a byte of code page 1252
// neither ends nor hides what differs.
inline std::string Shown(const std::string& text, size_t limit = 4000) {
    std::string shown;
    char hex[5];
    for (size_t i = 0; i < text.size() && shown.size() < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || (c >= 0x20 && c < 0x7f && c != '\\')) {
            shown += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        }
    }
    return shown;
}

// A finding: says what differs and ends the run, which keeps the input.
[[noreturn]] inline void Differs(const char* what, const std::string& first, const std::string& second) {
    std::fprintf(stderr, "round trip differs: %s\n--- first (%zu bytes)\n%s\n--- second (%zu bytes)\n%s\n", what,
                 first.size(), Shown(first).c_str(), second.size(), Shown(second).c_str());
    std::abort();
}

inline void ExpectSame(const char* what, const std::string& first, const std::string& second) {
    if (first != second) Differs(what, first, second);
}

// A tree as it is in memory, whatever the writer makes of it: each key's
// name and kind, its values in order, its subkeys by name.
inline void Dump(const standin::registry::Key& key, int depth, std::string* out) {
    out->append(static_cast<size_t>(depth), ' ');
    *out += "key \"" + key.name + (key.link ? "\" link\n" : "\"\n");
    for (const standin::registry::Value& value : key.values)
        *out += std::string(static_cast<size_t>(depth) + 1, ' ') + "value \"" + value.name + "\" " +
                std::to_string(value.type) + " " + std::to_string(value.data.size()) + ":" + value.data + "\n";
    std::vector<const standin::registry::Key*> subkeys;
    for (const standin::registry::Key& subkey : key.subkeys) subkeys.push_back(&subkey);
    std::sort(subkeys.begin(), subkeys.end(), [](const standin::registry::Key* a, const standin::registry::Key* b) {
        return standin::UpperAscii(a->name) < standin::UpperAscii(b->name);
    });
    for (const standin::registry::Key* subkey : subkeys) Dump(*subkey, depth + 1, out);
}

inline void ExpectSameTree(const char* what, const standin::registry::Key& first, const standin::registry::Key& second) {
    std::string a, b;
    Dump(first, 0, &a);
    Dump(second, 0, &b);
    ExpectSame(what, a, b);
}

#endif  // TESTS_FUZZING_ROUND_TRIP_H
