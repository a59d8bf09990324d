// Lines of blank-separated words, where a word holding blanks, quotes or line
// breaks is written in double quotes with \" \\ and \n (a line break)
// escapes; any other backslash stands for itself. Used by the scenario files
// and the control channel, with the words that name the kinds of control,
// and the two words in which the scenario files write a registry value.
#ifndef NATIVE_WORDS_H
#define NATIVE_WORDS_H

#include <cstdint>
#include <string>
#include <vector>

namespace native {

// Splits a line into words; '#' outside quotes starts a comment. False, with
// the reason, for an unterminated quote.
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error);

// The word as SplitWords reads it back: quoted when it is empty, starts with
// '#', or holds a blank, a quote or a line break.
std::string QuoteWord(const std::string& word);

// A number word: decimal, or hexadecimal after 0x. False when the word is
// none, or out of range.
bool ReadNumber(const std::string& word, long long* number);

// A registry value: its type and exact bytes.
struct RegistryData {
    uint32_t type = 0;
    std::string bytes;
};

// A registry value as two words, TYPE DATA, in one of these forms:
//   dword N       a REG_DWORD of four bytes, N a number word of 0 to 4294967295
//   sz "TEXT"     a REG_SZ: the bytes of TEXT, then a NUL
//   hex(T) BYTES  a value of type T (a number word) holding exactly BYTES:
//                 each byte in hexadecimal, comma-separated; "" for none
// ValueWords writes a value in the first form that holds it exactly (sz only
// a text of printable ASCII), ReadValueWords reads each form back: the two
// words as SplitWords gives them, unquoted. A form is a row of the table in
// words.cpp.
std::vector<std::string> ValueWords(const RegistryData& value);
// False, with the reason, when TYPE and DATA are no value.
bool ReadValueWords(const std::string& type, const std::string& data, RegistryData* value, std::string* error);
// The two words quoted where they need to be: "dword 1", "sz \"two words\"".
std::string ValueText(const RegistryData& value);
// The forms, for messages and help: "dword N, sz \"TEXT\" or hex(T) BYTES".
std::string ValueSyntax();

// What a control is, as a user sees it: the kinds the control channel tells
// and both scenario runners read from a page.
inline constexpr const char kPushButtonKind[] = "button";
inline constexpr const char kDefaultPushButtonKind[] = "default-button";
inline constexpr const char kRadioButtonKind[] = "radio";
inline constexpr const char kCheckBoxKind[] = "checkbox";
inline constexpr const char kTextKind[] = "text";
inline constexpr const char kIconKind[] = "icon";
inline constexpr const char kBitmapKind[] = "bitmap";
inline constexpr const char kFrameKind[] = "frame";  // a group box, or a static frame or line
inline constexpr const char kOtherKind[] = "control";

// The ends of the session that leave the process to itself, as the control
// channel's request and the scenario step end-session name them: the session
// ends, or its end is called off.
inline constexpr const char kSessionEndSurvived[] = "survived";
inline constexpr const char kSessionEndCalledOff[] = "called-off";

}  // namespace native

#endif  // NATIVE_WORDS_H
