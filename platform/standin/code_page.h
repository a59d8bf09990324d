// The ANSI code pages of the simulated machines, and UTF-16 and UTF-8.
//
// Windows keeps every name and string of its registry and every file name
// in UTF-16; its "A" calls convert through the machine's ANSI code page
// (MultiByteToWideChar and WideCharToMultiByte with CP_ACP). The stand-in
// keeps names as UTF-8 and string data as the UTF-16LE bytes Windows keeps,
// and converts with the host's iconv (glibc), one code page of Windows to
// each of its converters.
//
// UTF-8 here is generalized as WTF-8: a UTF-16 unit that is half of no pair
// (which Windows allows in a name) is the three bytes of its own number, so
// that every UTF-16 text has one UTF-8 form and back.
#ifndef STANDIN_CODE_PAGE_H
#define STANDIN_CODE_PAGE_H

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace standin {

// Windows' Western European code page: a fresh machine's, and every
// machine's that names none this stand-in knows.
inline constexpr UINT kWesternCodePage = 1252;

// The ANSI code pages of Windows that convert here: Thai (874), Japanese
// (932), Chinese (936, 950), Korean (949), Central European (1250),
// Cyrillic (1251), Western (1252), Greek (1253), Turkish (1254), Arabic
// (1256) and Baltic (1257). Hebrew (1255) and Vietnamese (1258) are not:
// iconv composes their combining marks, which Windows converts one by one.
bool IsKnownCodePage(UINT codePage);

// ANSI text as the UTF-16LE bytes Windows makes of it: every byte stands
// for a character. A byte the code page leaves undefined is the control
// character of its number (U+0081 for 0x81, as Windows has it in code page
// 1252); a double-byte sequence that names no character is the code page's
// default character (U+30FB in code page 932, else '?'), and its second
// byte is read again.
std::string AnsiToUtf16(UINT codePage, std::string_view ansi);

// UTF-16LE bytes as ANSI text. A character the code page cannot hold (or a
// lone surrogate) becomes '?', and a last odd byte is dropped; *exact then
// says the text did not convert whole. An undefined byte's control
// character is that byte again.
std::string Utf16ToAnsi(UINT codePage, std::string_view utf16, bool* exact = nullptr);

// UTF-16LE bytes as UTF-8 (WTF-8); a last odd byte is dropped.
std::string Utf16ToUtf8(std::string_view utf16);

// UTF-8 (WTF-8) as UTF-16LE bytes; a byte that starts no character of it
// is U+FFFD.
std::string Utf8ToUtf16(std::string_view utf8);

// Whether text is UTF-8 that Utf8ToUtf16 takes whole, and Utf16ToUtf8 makes
// again byte for byte; with strict, no lone surrogate either (text that
// every reader of UTF-8 reads).
bool IsWellFormedUtf8(std::string_view text, bool strict = false);

// The UTF-8 form of well-formed text, else the text made well-formed.
std::string WellFormedUtf8(std::string_view text);

// Names and paths: ANSI text as UTF-8, and back; false when the code page
// cannot hold the name (*ansi then has '?' where it could not).
std::string AnsiToUtf8(UINT codePage, std::string_view ansi);
bool Utf8ToAnsi(UINT codePage, std::string_view utf8, std::string* ansi);

// The UTF-16 units of UTF-8 text: the length Windows counts in a name.
size_t Utf16Units(std::string_view utf8);

// The code point of the UTF-8 (WTF-8) character at text[*i], and *i past
// it; false, with *i past its first byte, where no character starts.
bool DecodeUtf8(std::string_view text, size_t* i, uint32_t* codePoint);

// The UTF-8 (WTF-8) bytes of a code point appended to *out.
void AppendUtf8(std::string* out, uint32_t codePoint);

// Whether the UTF-16LE bytes are text every reader of UTF-16 reads: an even
// number of bytes, every surrogate one of a pair.
bool IsWellFormedUtf16(std::string_view utf16);

}  // namespace standin

#endif  // STANDIN_CODE_PAGE_H
