#include "words.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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
    // A backslash needs no quotes: only a quoted word has escapes. So a
    // Windows path stays as it is written.
    bool plain = !word.empty() && word[0] != '#';
    for (char ch : word)
        if (ch == ' ' || ch == '"' || ch == '\t' || ch == '\n' || ch == '\r') plain = false;
    if (plain) return word;
    std::string quoted = "\"";
    for (char ch : word) {
        // A line holds one step: a line break inside a word is written \n.
        if (ch == '\n') {
            quoted += "\\n";
            continue;
        }
        if (ch == '"' || ch == '\\') quoted += '\\';
        quoted += ch == '\r' ? ' ' : ch;
    }
    return quoted + "\"";
}

bool ReadNumber(const std::string& word, long long* number) {
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    char* end = nullptr;
    errno = 0;
    *number = hex ? std::strtoll(word.c_str() + 2, &end, 16) : std::strtoll(word.c_str(), &end, 10);
    return !word.empty() && end && !*end && !errno;
}

namespace {

// The registry's numbers of the types that have a form of their own.
constexpr uint32_t kSzType = 1, kDwordType = 4;

bool Refuse(std::string* error, const std::string& reason) {
    *error = reason;
    return false;
}

// dword N
bool HoldsDword(const RegistryData& value) { return value.type == kDwordType && value.bytes.size() == 4; }

std::string WriteDword(const RegistryData& value) {
    uint32_t number = 0;
    for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(value.bytes[i]);
    return std::to_string(number);
}

bool ReadDword(const std::string&, const std::string& data, RegistryData* value, std::string* error) {
    long long number = 0;
    if (!ReadNumber(data, &number) || number < 0 || number > 0xFFFFFFFFLL) return Refuse(error, "not a dword: " + data);
    value->type = kDwordType;
    value->bytes.clear();
    for (int i = 0; i < 4; ++i) value->bytes += static_cast<char>((number >> (8 * i)) & 0xFF);
    return true;
}

// sz "TEXT": only printable ASCII is written so, so that a line shows it as
// it is; any text is read.
bool HoldsSz(const RegistryData& value) {
    if (value.type != kSzType || value.bytes.empty() || value.bytes.back() != '\0') return false;
    for (size_t i = 0; i + 1 < value.bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value.bytes[i]);
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

std::string WriteSz(const RegistryData& value) { return value.bytes.substr(0, value.bytes.size() - 1); }

bool ReadSz(const std::string&, const std::string& data, RegistryData* value, std::string*) {
    value->type = kSzType;
    value->bytes = data + '\0';
    return true;
}

// hex(T) BYTES, which holds any value.
bool HoldsHex(const RegistryData&) { return true; }

std::string WriteHex(const RegistryData& value) {
    std::string data;
    char hex[4];
    for (size_t i = 0; i < value.bytes.size(); ++i) {
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned char>(value.bytes[i]));
        data += (i ? "," : "") + std::string(hex);
    }
    return data;
}

bool ReadHex(const std::string& typeNumber, const std::string& data, RegistryData* value, std::string* error) {
    long long number = 0;
    if (!ReadNumber(typeNumber, &number) || number < 0 || number > 0xFFFFFFFFLL)
        return Refuse(error, "not a type: " + typeNumber);
    value->type = static_cast<uint32_t>(number);
    value->bytes.clear();
    if (data.empty()) return true;
    for (size_t start = 0;;) {
        const size_t comma = data.find(',', start);
        const std::string item = data.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item.empty() || item.size() > 2 || item.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return Refuse(error, "not a byte: " + item);
        value->bytes += static_cast<char>(std::strtoul(item.c_str(), nullptr, 16));
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

struct ValueForm {
    const char* syntax;  // for messages and help
    const char* type;    // the word TYPE, or what comes before "(T)" when typed
    bool typed;          // TYPE holds the value's type in parentheses: hex(T)
    bool (*holds)(const RegistryData& value);  // whether the form holds the value exactly
    std::string (*write)(const RegistryData& value);  // its DATA
    // The value of DATA; typeNumber is the T of a typed form's TYPE.
    bool (*read)(const std::string& typeNumber, const std::string& data, RegistryData* value, std::string* error);
};

// The forms, in the order the writer tries them.
const ValueForm kValueForms[] = {
    {"dword N", "dword", false, HoldsDword, WriteDword, ReadDword},
    {"sz \"TEXT\"", "sz", false, HoldsSz, WriteSz, ReadSz},
    {"hex(T) BYTES", "hex", true, HoldsHex, WriteHex, ReadHex},
};

// Whether TYPE is the word a form names.
bool Names(const ValueForm& form, const std::string& type) {
    if (!form.typed) return type == form.type;
    const std::string open = std::string(form.type) + "(";
    return type.size() > open.size() + 1 && type.compare(0, open.size(), open) == 0 && type.back() == ')';
}

}  // namespace

std::vector<std::string> ValueWords(const RegistryData& value) {
    for (const ValueForm& form : kValueForms) {
        if (!form.holds(value)) continue;
        const std::string type = form.typed ? std::string(form.type) + "(" + std::to_string(value.type) + ")" : form.type;
        return {type, form.write(value)};
    }
    return {};  // not reached: the last form holds every value
}

bool ReadValueWords(const std::string& type, const std::string& data, RegistryData* value, std::string* error) {
    for (const ValueForm& form : kValueForms) {
        if (!Names(form, type)) continue;
        const size_t open = std::char_traits<char>::length(form.type) + 1;
        return form.read(form.typed ? type.substr(open, type.size() - open - 1) : "", data, value, error);
    }
    return Refuse(error, "a value is " + ValueSyntax() + ", not " + type);
}

std::string ValueText(const RegistryData& value) {
    const std::vector<std::string> words = ValueWords(value);
    return QuoteWord(words[0]) + " " + QuoteWord(words[1]);
}

std::string ValueSyntax() {
    std::string syntax;
    const size_t count = sizeof kValueForms / sizeof kValueForms[0];
    for (size_t i = 0; i < count; ++i)
        syntax += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") + kValueForms[i].syntax;
    return syntax;
}

}  // namespace native
