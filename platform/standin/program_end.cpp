// How a program of the machine ended: see program_end.h.
#include "program_end.h"

#include "standin.h"
#include "window_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace standin {
namespace {

// The line of a page, "closed 125 ..." without its line end.
std::string g_lastClosed;

std::string PageLine(const char* how, HWND page) {
    std::string line = std::string(how) + " " + std::to_string(page->templateId);
    for (HWND control : page->children) {
        if (!IsLiveWindow(control) || control->text.empty()) continue;
        line += " " + std::to_string(control->id) + "=\"";
        for (unsigned char c : control->text) {
            if (c == '"' || c == '\\') {
                line += '\\';
                line += static_cast<char>(c);
            } else if (c < 0x20) {
                char code[8];
                std::snprintf(code, sizeof code, "\\x%02X", c);
                line += code;
            } else {
                line += static_cast<char>(c);
            }
        }
        line += '"';
    }
    return line;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

void RememberClosedPage(HWND page) { g_lastClosed = PageLine("closed", page); }

void NoteProgramEnd(bool sessionEnded) {
    HWND top = ActivePage();
    const std::string line =
        (sessionEnded && top ? PageLine("open", top) : g_lastClosed.empty() ? std::string("none") : g_lastClosed) +
        "\n";
    const int fd = OpenMachineFile(kProgramEndName, O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0) return;
    if (!WriteAll(fd, line.data(), line.size())) {
        // The report then says it cannot tell how the program ended.
    }
    close(fd);
}

bool ParseProgramEnd(std::string_view line, ProgramEnd* end) {
    *end = ProgramEnd();
    if (line == "none") return true;
    const size_t space = line.find(' ');
    const std::string_view how = line.substr(0, space);
    if ((how != "closed" && how != "open") || space == std::string_view::npos) return false;
    end->pageOpen = how == "open";
    end->anyPage = true;
    size_t at = space + 1;
    const size_t idEnd = line.find(' ', at);
    const std::string page(line.substr(at, idEnd - at));
    char* stop = nullptr;
    end->page = static_cast<int>(std::strtol(page.c_str(), &stop, 10));
    if (page.empty() || *stop) return false;
    at = idEnd;
    while (at != std::string_view::npos && at < line.size()) {
        const size_t equals = line.find("=\"", at + 1);
        if (line[at] != ' ' || equals == std::string_view::npos) return false;
        const std::string id(line.substr(at + 1, equals - at - 1));
        const int number = static_cast<int>(std::strtol(id.c_str(), &stop, 10));
        if (id.empty() || *stop) return false;
        std::string text;
        size_t i = equals + 2;
        for (; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] != '\\') {
                text += line[i];
            } else if (i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
                text += line[++i];
            } else if (i + 3 < line.size() && line[i + 1] == 'x' && HexDigit(line[i + 2]) >= 0 &&
                       HexDigit(line[i + 3]) >= 0) {
                text += static_cast<char>(HexDigit(line[i + 2]) * 16 + HexDigit(line[i + 3]));
                i += 3;
            } else {
                return false;
            }
        }
        if (i >= line.size()) return false;
        end->texts[number] = text;
        at = i + 1;
    }
    return true;
}

}  // namespace standin
