// A random case: a starting machine, then runs of the setup in a row on it,
// each with the changes an administrator or a user makes to the machine
// before it and the actions of the user on the pages. A case is made from a
// seed alone, the same on every build and compiler (Random is our own, not
// the library's distributions, and no two draws are arguments of one call),
// and written as a scenario file by the model (model.h).
#ifndef RANDOM_RANDOM_CASE_H
#define RANDOM_RANDOM_CASE_H

#include "words.h"

#include <cstdint>
#include <string>
#include <vector>

namespace random_runs {

// splitmix64: small, and the same numbers everywhere.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 to bound - 1.
    uint32_t Below(uint32_t bound) { return bound ? static_cast<uint32_t>(Next() % bound) : 0; }
    // True with the chance percent in 100.
    bool Chance(uint32_t percent) { return Below(100) < percent; }
    template <typename T>
    const T& Pick(const std::vector<T>& items) {
        return items[Below(static_cast<uint32_t>(items.size()))];
    }

private:
    uint64_t state_;
};

// A registry value's type and exact bytes.
using Data = native::RegistryData;

// A change of the machine between runs, one scenario step.
struct Change {
    enum class Kind { SetValue, DeleteValue, DeleteKey, WriteFile, MakeFolder, Delete, ReadOnly };
    Kind kind = Kind::SetValue;
    std::string key;   // below HKLM: SetValue, DeleteValue, DeleteKey
    std::string name;  // SetValue, DeleteValue
    Data data;         // SetValue: through RegSetValueExA, or with wide its bytes as Windows keeps them
    bool wide = false;  // SetValue through RegSetValueExW
    std::string path;  // a scenario path (%WINDIR%, %DISK%, %PROGRAMS% or C:\...): WriteFile, MakeFolder,
                       // Delete, ReadOnly (the file given the read-only attribute)
    std::string text;  // WriteFile
};

// What a user does while the setup runs.
enum class Act {
    Next, Back, Cancel, Com1, Com2, Com3, Com4, RightButton, Reboot,  // clicks
    Enter, Escape, Space, Tab, Up, Down, Left, Right,                 // keys
    LetterN, LetterC, LetterB, LetterR, LetterX,                      // mnemonics, and a letter that is none
    Close,                                                            // the caption's close box
    EndSession,                                                       // a log-off while it runs
    EndSessionSurvived,   // the session ends, the process is left to end by itself
    EndSessionCalledOff,  // the end of the session called off
};

struct Run {
    std::vector<Change> before;   // the machine's changes before the run
    bool cutCopiesShort = false;  // from this run on, every copy stops half-way
    std::vector<Act> acts;        // what the run ends with, if they do not end it, is added
};

struct Case {
    uint64_t seed = 0;
    // The folder, a scenario path, that every run starts in as its current
    // directory, files of the diskette's names lying there; "" for the
    // diskette's own.
    std::string startIn;
    std::vector<Run> runs;
};

// The case of a seed.
Case MakeCase(uint64_t seed);

}  // namespace random_runs

#endif  // RANDOM_RANDOM_CASE_H
