// How a program of the machine ended, for the run's report: a line a
// program in MACHINE/program-end, written as it ends,
//
//   closed 125 1044="Reboot" 1072="Installation Driver OK !!" 1073="..."
//   open 122 1003="COM &1" ...
//
// the last page that closed ("closed"), or the page on top when the session
// ended ("open"), by its template (0: a message box), then each of its
// controls that has a text, by identifier; "none" when the program showed
// no page. A text is quoted, with \" \\ and \xHH for a quote, a backslash
// and a byte under 0x20.
#ifndef STANDIN_PROGRAM_END_H
#define STANDIN_PROGRAM_END_H

#include <windows.h>

#include <map>
#include <string>
#include <string_view>

namespace standin {

inline constexpr const char* kProgramEndName = "program-end";

// The dialog manager tells of each page as it closes.
void RememberClosedPage(HWND page);

// Appends the program's line to MACHINE/program-end: the last page closed,
// or with sessionEnded the page on top.
void NoteProgramEnd(bool sessionEnded);

// A line of MACHINE/program-end, read back.
struct ProgramEnd {
    bool pageOpen = false;  // the session ended on it
    bool anyPage = false;   // false for "none"
    int page = 0;           // its template
    std::map<int, std::string> texts;
};
bool ParseProgramEnd(std::string_view line, ProgramEnd* end);

}  // namespace standin

#endif  // STANDIN_PROGRAM_END_H
