// UTF-16 text for the tests of the import of version 5.00 exports.
#ifndef TESTS_UNIT_UTF16_H
#define TESTS_UNIT_UTF16_H

#include <cstddef>
#include <cstdint>
#include <string>

// The UTF-16LE bytes of UTF-8 text, with no byte order mark.
inline std::string Utf16(const std::string& utf8) {
    std::string out;
    auto unit = [&out](uint32_t u) {
        out.push_back(static_cast<char>(u & 0xff));
        out.push_back(static_cast<char>(u >> 8));
    };
    for (size_t i = 0; i < utf8.size();) {
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
        uint32_t c = length == 1 ? lead : lead & (0x7f >> length);
        for (size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
        i += length;
        if (c >= 0x10000) {
            unit(0xd800 + ((c - 0x10000) >> 10));
            unit(0xdc00 + ((c - 0x10000) & 0x3ff));
        } else {
            unit(c);
        }
    }
    return out;
}

#endif  // TESTS_UNIT_UTF16_H
