// The Win32 string calls the product uses in place of the C runtime.
#include <windows.h>

#include <cstdarg>
#include <string>

namespace {

// wsprintfA writes at most 1024 characters, the NUL included.
constexpr size_t kWsprintfLimit = 1024;

void AppendField(std::string* out, const std::string& value, int width, bool leftAlign, char pad) {
    std::string padding;
    if (width > 0 && value.size() < static_cast<size_t>(width))
        padding.assign(static_cast<size_t>(width) - value.size(), pad);
    if (leftAlign) {
        *out += value;
        *out += std::string(padding.size(), ' ');
    } else if (pad == '0' && !value.empty() && value[0] == '-') {
        *out += '-';
        *out += padding;
        *out += value.substr(1);
    } else {
        *out += padding;
        *out += value;
    }
}

std::string Number(unsigned long value, unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value % base]);
        value /= base;
    } while (value);
    return text;
}

}  // namespace

extern "C" {

int WINAPI lstrlenA(LPCSTR text) {
    if (!text) return 0;
    int length = 0;
    while (text[length]) ++length;
    return length;
}

LPSTR WINAPI lstrcpynA(LPSTR destination, LPCSTR source, int maxChars) {
    if (!destination || !source) return nullptr;
    int i = 0;
    for (; i + 1 < maxChars && source[i]; ++i) destination[i] = source[i];
    if (maxChars > 0) destination[i] = '\0';
    return destination;
}

int WINAPIV wsprintfA(LPSTR output, LPCSTR format, ...) {
    std::string out;
    va_list args;
    va_start(args, format);
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        ++p;
        bool leftAlign = false;
        char pad = ' ';
        for (; *p == '-' || *p == '0' || *p == '#'; ++p) {
            if (*p == '-') leftAlign = true;
            if (*p == '0') pad = '0';
        }
        int width = 0;
        for (; *p >= '0' && *p <= '9'; ++p) width = width * 10 + (*p - '0');
        int precision = -1;
        if (*p == '.') {
            precision = 0;
            for (++p; *p >= '0' && *p <= '9'; ++p) precision = precision * 10 + (*p - '0');
        }
        bool isLong = false;
        for (; *p == 'l' || *p == 'h'; ++p) isLong = true;
        (void)isLong;
        switch (*p) {
        case 's': {
            const char* text = va_arg(args, const char*);
            std::string value = text ? text : "(null)";
            if (precision >= 0 && value.size() > static_cast<size_t>(precision))
                value.resize(static_cast<size_t>(precision));
            AppendField(&out, value, width, leftAlign, ' ');
            break;
        }
        case 'c': AppendField(&out, std::string(1, static_cast<char>(va_arg(args, int))), width, leftAlign, ' '); break;
        case 'd':
        case 'i': {
            long value = va_arg(args, int);
            std::string text = value < 0 ? "-" + Number(static_cast<unsigned long>(-value), 10, false)
                                         : Number(static_cast<unsigned long>(value), 10, false);
            AppendField(&out, text, width, leftAlign, leftAlign ? ' ' : pad);
            break;
        }
        case 'u': AppendField(&out, Number(va_arg(args, unsigned), 10, false), width, leftAlign, leftAlign ? ' ' : pad); break;
        case 'x': AppendField(&out, Number(va_arg(args, unsigned), 16, false), width, leftAlign, leftAlign ? ' ' : pad); break;
        case 'X': AppendField(&out, Number(va_arg(args, unsigned), 16, true), width, leftAlign, leftAlign ? ' ' : pad); break;
        case '\0': --p; break;
        default: out += *p; break;  // "%%" and unknown forms print the character
        }
    }
    va_end(args);
    if (out.size() > kWsprintfLimit - 1) out.resize(kWsprintfLimit - 1);
    out.copy(output, out.size());
    output[out.size()] = '\0';
    return static_cast<int>(out.size());
}

}  // extern "C"
