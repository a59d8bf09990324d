// Names without regard to case: see name_case.h.
#include "name_case.h"

#include "ascii.h"
#include "code_page.h"

#include <locale.h>
#include <wctype.h>

namespace standin {
namespace {

// The host's Unicode case tables; none on a host without C.UTF-8, where
// only ASCII letters have a case.
locale_t UnicodeLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

uint32_t UpperCodePoint(uint32_t codePoint) {
    if (codePoint < 0x80) return static_cast<unsigned char>(UpperAscii(static_cast<char>(codePoint)));
    if (codePoint >= 0x10000 || (codePoint >= 0xd800 && codePoint < 0xe000) || !UnicodeLocale()) return codePoint;
    const uint32_t upper = static_cast<uint32_t>(towupper_l(static_cast<wint_t>(codePoint), UnicodeLocale()));
    // One unit for one, as Windows' table has it.
    return upper < 0x10000 && !(upper >= 0xd800 && upper < 0xe000) ? upper : codePoint;
}

}  // namespace

bool IsAsciiName(std::string_view name) {
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::string UpperName(std::string_view name) {
    std::string upper;
    upper.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const unsigned char byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x80) {
            upper.push_back(UpperAscii(static_cast<char>(byte)));
            ++i;
            continue;
        }
        uint32_t codePoint = 0;
        const size_t start = i;
        if (DecodeUtf8(name, &i, &codePoint))
            AppendUtf8(&upper, UpperCodePoint(codePoint));
        else
            upper.append(name.substr(start, i - start));  // a byte of no character matches only itself
    }
    return upper;
}

bool NamesMatch(std::string_view a, std::string_view b) {
    if (IsAsciiName(a) && IsAsciiName(b)) return EqualsIgnoringCase(a, b);
    return UpperName(a) == UpperName(b);
}

}  // namespace standin
