// Names made to fall into one chain of the registry's name index as it was
// before its hash was keyed: FNV-1a over the names' bytes, ASCII letters
// folded to upper case, taken modulo the table's size (a power of two up to
// 2^20). The registry benchmark reads a key of such values, and a unit test
// checks that the index spreads them now.
#ifndef TOOLS_COLLIDING_NAMES_H
#define TOOLS_COLLIDING_NAMES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace colliding {

inline constexpr uint32_t kFnvOffset = 2166136261u;
inline constexpr uint32_t kFnvPrime = 16777619u;
inline constexpr int kBits = 20;  // the low bits all the names share
inline constexpr uint32_t kMask = (1u << kBits) - 1;

// The former hash of a name (of upper-case letters and digits, which fold
// to themselves).
inline uint32_t FormerHash(const std::string& name) {
    uint32_t hash = kFnvOffset;
    for (char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= kFnvPrime;
    }
    return hash;
}

// count names whose former hashes agree in their low kBits bits. The low bits
// of FNV-1a depend on the low bits only, so a name's last four characters
// can be chosen, by a table worked back from the shared value, to bring
// any beginning there.
inline std::vector<std::string> Names(size_t count) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr size_t kLetters = sizeof kAlphabet - 1;
    // The prime's inverse modulo 2^32, by Newton's iteration.
    uint32_t inverse = kFnvPrime;
    for (int i = 0; i < 5; ++i) inverse *= 2 - kFnvPrime * inverse;
    constexpr uint32_t kNone = UINT32_MAX;
    // For each state of the low bits, the four last characters (as a number
    // in base kLetters) that lead from it to 0.
    std::vector<uint32_t> ending(kMask + 1, kNone);
    for (uint32_t code = 0; code < kLetters * kLetters * kLetters * kLetters; ++code) {
        uint32_t state = 0, rest = code;
        size_t digits[4];
        for (size_t& digit : digits) {
            digit = rest % kLetters;
            rest /= kLetters;
        }
        // Worked back from the last character to the first.
        for (int k = 3; k >= 0; --k) state = ((state * inverse) ^ static_cast<unsigned char>(kAlphabet[digits[k]])) & kMask;
        if (ending[state] == kNone) ending[state] = code;
    }
    std::vector<std::string> names;
    for (size_t n = 0; names.size() < count; ++n) {
        std::string name = "N" + std::to_string(n);
        for (size_t extra = 0; extra <= kLetters; ++extra) {
            std::string start = extra == 0 ? name : name + kAlphabet[extra - 1];
            const uint32_t code = ending[FormerHash(start) & kMask];
            if (code == kNone) continue;
            uint32_t rest = code;
            for (int k = 0; k < 4; ++k) {
                start += kAlphabet[rest % kLetters];
                rest /= kLetters;
            }
            names.push_back(start);
            break;
        }
    }
    return names;
}

}  // namespace colliding

#endif  // TOOLS_COLLIDING_NAMES_H
