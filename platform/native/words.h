// Lines of blank-separated words, where a word holding blanks or quotes is
// written in double quotes with \" and \\ escapes; any other backslash stands
// for itself. Used by the scenario files and the control channel.
#ifndef NATIVE_WORDS_H
#define NATIVE_WORDS_H

#include <string>
#include <vector>

namespace native {

// Splits a line into words; '#' outside quotes starts a comment. False, with
// the reason, for an unterminated quote.
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error);

// The word as SplitWords reads it back: quoted when it needs to be.
std::string QuoteWord(const std::string& word);

}  // namespace native

#endif  // NATIVE_WORDS_H
