// Names of the registry as the W calls take and give them: the runners keep
// names as UTF-8, as the stand-in's tree does, and values as the bytes
// Windows keeps (the text of strings in UTF-16), which SetW writes.
#ifndef RUNNER_UTF16_H
#define RUNNER_UTF16_H

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

// UTF-8 text as UTF-16 units; a byte that starts no character is U+FFFD.
inline std::basic_string<WCHAR> Utf16Of(const std::string& utf8) {
    std::basic_string<WCHAR> wide;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
        uint32_t c = length == 1 ? lead : lead & (0x7f >> length);
        bool whole = length != 0 && i + length <= utf8.size();
        for (size_t k = 1; whole && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
            whole = (next & 0xc0) == 0x80;
            c = c << 6 | (next & 0x3f);
        }
        if (!whole) {
            wide += static_cast<WCHAR>(0xfffd);
            ++i;
            continue;
        }
        i += length;
        if (c >= 0x10000) {
            wide += static_cast<WCHAR>(0xd800 + ((c - 0x10000) >> 10));
            wide += static_cast<WCHAR>(0xdc00 + ((c - 0x10000) & 0x3ff));
        } else {
            wide += static_cast<WCHAR>(c);
        }
    }
    return wide;
}

// UTF-16 units as UTF-8; a half of no pair is the three bytes of its number.
inline std::string Utf8Of(const WCHAR* units, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = static_cast<uint16_t>(units[i]);
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < count && static_cast<uint16_t>(units[i + 1]) >= 0xdc00 &&
            static_cast<uint16_t>(units[i + 1]) < 0xe000)
            c = 0x10000 + ((c - 0xd800) << 10) + (static_cast<uint16_t>(units[++i]) - 0xdc00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xe0 | c >> 12);
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | c >> 18);
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// The UTF-16LE bytes of UTF-8 text, as a string value's data.
inline std::string Utf16Bytes(const std::string& utf8) {
    const std::basic_string<WCHAR> wide = Utf16Of(utf8);
    std::string bytes;
    for (WCHAR unit : wide) {
        bytes += static_cast<char>(static_cast<uint16_t>(unit) & 0xff);
        bytes += static_cast<char>(static_cast<uint16_t>(unit) >> 8);
    }
    return bytes;
}

// Sets the value's bytes as they are through RegSetValueExW. It counts a
// string's NUL in when the caller left it out and the character after the
// data is NUL (Windows NT and Wine both do): a character that is not NUL
// follows them, so that the value is exactly those bytes.
inline LSTATUS SetW(HKEY key, const std::string& name, DWORD type, const std::string& bytes) {
    const std::string followed = bytes + "\xff\xff";
    return RegSetValueExW(key, Utf16Of(name).c_str(), 0, type, reinterpret_cast<const BYTE*>(followed.data()),
                          static_cast<DWORD>(bytes.size()));
}

#endif  // RUNNER_UTF16_H
