// Windows matches the names of registry keys and values, files, window
// classes and privileges without regard to the case of ASCII letters; other
// bytes match only themselves.
#ifndef STANDIN_ASCII_H
#define STANDIN_ASCII_H

#include <string>
#include <string_view>

namespace standin {

constexpr char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = UpperAscii(c);
    return upper;
}

constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

}  // namespace standin

#endif  // STANDIN_ASCII_H
