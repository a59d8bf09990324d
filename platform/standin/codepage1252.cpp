/*
 * Converts text between UTF-16LE, UTF-8 and code page 1252, with one code point at a time as the
 * common form. Code page bytes become code points through a table for 0x80 to 0x9F and by identity
 * elsewhere, which cannot fail. The way back can fail, since most code points have no byte. UTF-16
 * reaches the code page by way of UTF-8, so both routes share one set of refusals.
 */
#include "codepage1252.h"

#include <cstdint>

namespace standin {
namespace {

// Characters 0x80 to 0x9F of code page 1252. The five bytes it leaves
// undefined stand for the control characters of the same number, as
// Windows converts them.
constexpr uint16_t kHighControls1252[32] = {
    0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
    0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008d, 0x017d, 0x008f,
    0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
    0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178,
};

// The table is searched backwards: 0x20ac is entry 0 and gives byte 0x80. A code point such as
// 0x85 is in neither the identity ranges nor the table, so it is refused.
bool CodePointTo1252(uint32_t codePoint, char* byte) {
    if (codePoint < 0x80 || (codePoint >= 0xa0 && codePoint <= 0xff)) {
        *byte = static_cast<char>(codePoint);
        return true;
    }
    for (int i = 0; i < 32; ++i) {
        if (kHighControls1252[i] == codePoint) {
            *byte = static_cast<char>(0x80 + i);
            return true;
        }
    }
    return false;
}

uint32_t CodePointOf1252(unsigned char byte) {
    return byte >= 0x80 && byte < 0xa0 ? kHighControls1252[byte - 0x80] : byte;
}

// Each trailing byte carries six bits under the mark 0x80. For 0x20ac the three bytes are e2 82
// ac.
void AppendUtf8(std::string* out, uint32_t codePoint) {
    if (codePoint < 0x80) {
        out->push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out->push_back(static_cast<char>(0xc0 | (codePoint >> 6)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3f)));
    } else if (codePoint < 0x10000) {
        out->push_back(static_cast<char>(0xe0 | (codePoint >> 12)));
        out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3f)));
    } else {
        out->push_back(static_cast<char>(0xf0 | (codePoint >> 18)));
        out->push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3f)));
        out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3f)));
    }
}

}  // namespace

std::string Utf16ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() / 2);
    auto unitAt = [&bytes](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]) |
                                     static_cast<unsigned char>(bytes[i + 1]) << 8);
    };
    // An odd last byte makes no unit and is left out.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t unit = unitAt(i);
        if (unit >= 0xd800 && unit < 0xdc00 && i + 3 < bytes.size()) {
            uint32_t low = unitAt(i + 2);
            if (low >= 0xdc00 && low < 0xe000) {
                // A surrogate pair adds ten bits from each half: d83d de00 gives 0x10000 + 0xf400
                // + 0x200 = 0x1f600.
                AppendUtf8(&out, 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
                i += 2;
                continue;
            }
        }
        AppendUtf8(&out, unit);
    }
    return out;
}

// On false, out holds the characters converted before the refused one.
bool Utf8To1252(std::string_view text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        // Length 0 marks a lead of 0x80 to 0xBF, which is a continuation byte and cannot start a
        // character.
        size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
        if (length == 0 || i + length > text.size()) return false;
        // The shift leaves the payload bits of the lead: 0x1f for two bytes, 0x0f for three, 0x07
        // for four.
        uint32_t codePoint = length == 1 ? lead : lead & (0x7f >> length);
        for (size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3f);
        }
        char byte = 0;
        if (!CodePointTo1252(codePoint, &byte)) return false;
        out->push_back(byte);
        i += length;
    }
    return true;
}

bool Utf16To1252(std::string_view bytes, std::string* out) {
    // An odd byte count is refused here, because Utf16ToUtf8 would drop the last byte silently;
    // out is not touched.
    if (bytes.size() % 2 != 0) return false;
    std::string text = Utf16ToUtf8(bytes);
    return Utf8To1252(text, out);
}

std::string Cp1252ToUtf16(std::string_view text) {
    std::string out;
    out.reserve(2 * text.size());
    for (char c : text) {
        const uint32_t unit = CodePointOf1252(static_cast<unsigned char>(c));
        // Low byte first, as UTF-16LE wants; each code page character fits one unit.
        out.push_back(static_cast<char>(unit & 0xff));
        out.push_back(static_cast<char>(unit >> 8));
    }
    return out;
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) AppendUtf8(&out, CodePointOf1252(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace standin
