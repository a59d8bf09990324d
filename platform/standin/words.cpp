#include "words.h"

namespace standin {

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
            if (i >= n) break;
            char escaped = line[i++];
            switch (escaped) {
            case '"': word += '"'; break;
            case '\\': word += '\\'; break;
            case 'n': word += '\n'; break;
            case 't': word += '\t'; break;
            default:
                *error = std::string("unknown escape \\") + escaped;
                return false;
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
    bool plain = !word.empty() && word[0] != '#';
    for (char ch : word)
        if (ch == ' ' || ch == '"' || ch == '\\' || ch == '\t' || ch == '\n' || ch == '\r') plain = false;
    if (plain) return word;
    std::string quoted = "\"";
    for (char ch : word) {
        switch (ch) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\n': quoted += "\\n"; break;
        case '\t': quoted += "\\t"; break;
        default: quoted += ch; break;
        }
    }
    return quoted + "\"";
}

}  // namespace standin
