// Windows matches the names of registry keys and values, and of files,
// without regard to case: each UTF-16 unit of a name through its table of
// upper case (RtlUpcaseUnicodeChar). The stand-in's names are UTF-8; each
// character is taken to upper case as the host's Unicode tables have it
// (glibc's C.UTF-8), one unit for one, and a character beyond the first
// 65,536 stays as it is, as each of its two units does on Windows.
#ifndef STANDIN_NAME_CASE_H
#define STANDIN_NAME_CASE_H

#include <string>
#include <string_view>

namespace standin {

// Whether two UTF-8 names are one name to Windows.
bool NamesMatch(std::string_view a, std::string_view b);

// The name in upper case: equal for names that match, so a key of a map
// or an input of a hash.
std::string UpperName(std::string_view name);

// Whether the name holds only ASCII, which needs no table.
bool IsAsciiName(std::string_view name);

}  // namespace standin

#endif  // STANDIN_NAME_CASE_H
