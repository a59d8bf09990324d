// What a message shows of a text the user gave (a path, a key): the whole
// of it when short, else its start and its end around the number of
// characters left out, so that a message stays a line or two however long
// the text is.
#ifndef STANDIN_MESSAGE_TEXT_H
#define STANDIN_MESSAGE_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace standin {

inline constexpr size_t kLongestShownText = 160;

inline std::string Abridged(std::string_view text, size_t most = kLongestShownText) {
    if (text.size() <= most) return std::string(text);
    const size_t head = most / 2, tail = most / 2 - 10;
    return std::string(text.substr(0, head)) + "[... " + std::to_string(text.size() - head - tail) +
           " characters ...]" + std::string(text.substr(text.size() - tail));
}

}  // namespace standin

#endif  // STANDIN_MESSAGE_TEXT_H
