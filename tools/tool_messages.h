// Messages of the machine tools (make_machine, machine_report): one program
// name a message, the one the tool was started by, so that a command that
// runs a tool for its user (./run.sh) speaks with its own name.
#ifndef TOOLS_TOOL_MESSAGES_H
#define TOOLS_TOOL_MESSAGES_H

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tool {

inline std::string& ProgramName() {
    static std::string name = "tool";
    return name;
}

// The last name of argv[0]: "run.sh" when run.sh starts the tool so.
inline void SetProgramName(const char* argv0) {
    if (!argv0 || !*argv0) return;
    const char* slash = std::strrchr(argv0, '/');
    ProgramName() = slash ? slash + 1 : argv0;
}

// A line on standard error, after the program's name.
inline void Say(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", ProgramName().c_str(), message.c_str());
}

[[noreturn]] inline void Die(const std::string& message) {
    Say(message);
    std::exit(1);
}

// "1 key", "2 keys".
inline std::string Count(size_t number, const char* one, const char* many) {
    return std::to_string(number) + " " + (number == 1 ? one : many);
}

// The width of the terminal stream goes to, else COLUMNS when it is set,
// else no limit (0).
inline size_t OutputWidth(FILE* stream = stdout) {
    struct winsize size;
    const int fd = fileno(stream);
    if (fd >= 0 && isatty(fd) && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        const long width = std::strtol(columns, nullptr, 10);
        if (width >= 20 && width <= 1000) return static_cast<size_t>(width);
    }
    return 0;
}

// Prints line on out, broken at blanks (else after a '\' or '/', else
// anywhere) to fit the width; the lines it continues on are indented four
// more than line's own indent.
inline void PrintWrapped(FILE* out, const std::string& line, size_t width) {
    const size_t indent = line.find_first_not_of(' ') == std::string::npos ? 0 : line.find_first_not_of(' ');
    const std::string more(std::min<size_t>(indent + 4, width / 2), ' ');
    std::string rest = line;
    bool first = true;
    while (width > 0 && rest.size() > width) {
        const size_t start = first ? indent : more.size();
        size_t cut = rest.rfind(' ', width);
        if (cut == std::string::npos || cut <= start) {
            cut = rest.find_last_of("\\/", width - 1);
            if (cut == std::string::npos || cut <= start) cut = width - 1;
            ++cut;  // the '\' stays on the first part
        }
        std::string head = rest.substr(0, cut);
        while (!head.empty() && head.back() == ' ') head.pop_back();
        std::fprintf(out, "%s\n", head.c_str());
        size_t next = cut;
        while (next < rest.size() && rest[next] == ' ') ++next;
        rest = more + rest.substr(next);
        first = false;
    }
    std::fprintf(out, "%s\n", rest.c_str());
}

}  // namespace tool

#endif  // TOOLS_TOOL_MESSAGES_H
