// Code page 1252, the ANSI code page of the simulated machine: text of a
// version 5 regedit export (UTF-16) becomes what the ANSI calls read.
#ifndef STANDIN_CODEPAGE1252_H
#define STANDIN_CODEPAGE1252_H

#include <string>
#include <string_view>

namespace standin {

// UTF-16LE (after its byte order mark) as UTF-8. A lone surrogate becomes
// its own three bytes, so that it stays a character code page 1252 cannot
// hold rather than a fault of the file.
std::string Utf16ToUtf8(std::string_view bytes);

// UTF-8 text as code page 1252; false when a character has no byte there
// or the text is not UTF-8.
bool Utf8To1252(std::string_view text, std::string* out);

// The UTF-16LE bytes of a string value as code page 1252.
bool Utf16To1252(std::string_view bytes, std::string* out);

// Code page 1252 text as UTF-16LE bytes (no byte order mark, no NUL
// added), and as UTF-8. Every byte has its character.
std::string Cp1252ToUtf16(std::string_view text);
std::string Cp1252ToUtf8(std::string_view text);

}  // namespace standin

#endif  // STANDIN_CODEPAGE1252_H
