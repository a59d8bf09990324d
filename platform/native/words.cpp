/*
 * Turns a line of text into words and a word back into text that fits on one line. The reader
 * walks the line once, taking bare words as they stand and resolving escapes only inside double
 * quotes. The writer adds quotes only where the reader would otherwise split, drop or alter the
 * word, so the two must change together.
 */
#include "words.h"

namespace native {

// On failure, words keeps what was read before the bad word; error is written only then.
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error) {
    words->clear();
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        char ch = line[i];
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
            ++i;
            continue;
        }
        // A '#' starts a comment only where a word would begin: a#b is one word.
        if (ch == '#') break;
        std::string word;
        if (ch != '"') {
            while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n')
                word += line[i++];
            words->push_back(word);
            continue;
        }
        ++i;
        bool closed = false;
        while (i < n) {
            ch = line[i++];
            if (ch == '"') {
                closed = true;
                break;
            }
            if (ch != '\\') {
                word += ch;
                continue;
            }
            // Only \" \\ and \n are escapes: any other backslash is itself,
            // so Windows paths read naturally.
            const char next = i < n ? line[i] : '\0';
            // A backslash that ends the line sees '\0' here and is kept, and the word then fails
            // as unclosed.
            if (next == '"' || next == '\\' || next == 'n') {
                word += next == 'n' ? '\n' : next;
                ++i;
            } else {
                word += '\\';
            }
        }
        if (!closed) {
            *error = "a quoted word has no closing quote";
            return false;
        }
        if (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n') {
            *error = "a quoted word runs into the next one";
            return false;
        }
        words->push_back(word);
    }
    return true;
}

std::string QuoteWord(const std::string& word) {
    // An empty word needs quotes, or it would vanish when read back.
    bool plain = !word.empty() && word[0] != '#';
    for (char ch : word)
        if (ch == ' ' || ch == '"' || ch == '\\' || ch == '\t' || ch == '\n' || ch == '\r') plain = false;
    if (plain) return word;
    std::string quoted = "\"";
    for (char ch : word) {
        // A line holds one step: a line break inside a word is written \n.
        if (ch == '\n') {
            quoted += "\\n";
            continue;
        }
        if (ch == '"' || ch == '\\') quoted += '\\';
        // A carriage return has no escape, so it is written as a blank.
        quoted += ch == '\r' ? ' ' : ch;
    }
    return quoted + "\"";
}

}  // namespace native
