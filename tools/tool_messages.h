// Messages of the machine tools (make_machine, machine_report): one program
// name a message, the one the tool was started by, so that a command that
// runs a tool for its user (./run.sh) speaks with its own name.
#ifndef TOOLS_TOOL_MESSAGES_H
#define TOOLS_TOOL_MESSAGES_H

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

}  // namespace tool

#endif  // TOOLS_TOOL_MESSAGES_H
