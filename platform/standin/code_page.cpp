// The code pages through iconv, and UTF-16 and UTF-8: see code_page.h.
#include "code_page.h"

#include <errno.h>
#include <iconv.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>

namespace standin {
namespace {

constexpr uint32_t kReplacement = 0xfffd;
constexpr UINT kJapaneseCodePage = 932;
constexpr uint16_t kJapaneseDefault = 0x30fb;  // KATAKANA MIDDLE DOT

uint16_t UnitAt(std::string_view bytes, size_t i) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
}

void AppendUnit(std::string* out, uint32_t unit) {
    out->push_back(static_cast<char>(unit & 0xff));
    out->push_back(static_cast<char>((unit >> 8) & 0xff));
}

void AppendUtf16(std::string* out, uint32_t codePoint) {
    if (codePoint < 0x10000) {
        AppendUnit(out, codePoint);
        return;
    }
    codePoint -= 0x10000;
    AppendUnit(out, 0xd800 + (codePoint >> 10));
    AppendUnit(out, 0xdc00 + (codePoint & 0x3ff));
}

}  // namespace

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

namespace {

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xd800 && unit < 0xdc00; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xdc00 && unit < 0xe000; }

// The code point of the UTF-8 (WTF-8) sequence at *i, which moves past it;
// false, with *i past one byte, when none starts there. A surrogate is
// taken alone, but not one that would pair with the next: that pair has
// a four-byte form of its own.
bool NextCodePoint(std::string_view text, size_t* i, uint32_t* codePoint) {
    const unsigned char lead = static_cast<unsigned char>(text[*i]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xc2 && lead < 0xe0 ? 2 : lead >= 0xe0 && lead < 0xf0 ? 3
                                                                     : lead >= 0xf0 && lead < 0xf5 ? 4 : 0;
    if (length == 0 || *i + length > text.size()) {
        ++*i;
        return false;
    }
    uint32_t value = length == 1 ? lead : lead & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[*i + k]);
        if ((next & 0xc0) != 0x80) {
            ++*i;
            return false;
        }
        value = value << 6 | (next & 0x3f);
    }
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10ffff) {
        ++*i;
        return false;
    }
    if (IsHighSurrogate(value) && *i + 6 <= text.size()) {
        size_t after = *i + 3;
        uint32_t next = 0;
        const unsigned char nextLead = static_cast<unsigned char>(text[after]);
        if (nextLead == 0xed && NextCodePoint(text, &after, &next) && IsLowSurrogate(next)) {
            ++*i;
            return false;
        }
    }
    *i += length;
    *codePoint = value;
    return true;
}

// One code page's two converters, and what it leaves undefined.
class Converter {
public:
    explicit Converter(UINT codePage) : codePage_(codePage) {
        char name[16];
        std::snprintf(name, sizeof name, "CP%u", static_cast<unsigned>(codePage));
        toUnicode_ = iconv_open("UTF-16LE", name);
        fromUnicode_ = iconv_open(name, "UTF-16LE");
        for (int byte = 0x80; byte < 0x100; ++byte) {
            const char single = static_cast<char>(byte);
            std::string out;
            size_t used = 0;
            const int fault = Convert(toUnicode_, std::string_view(&single, 1), &out, &used);
            undefined_[byte] = fault == EILSEQ;
        }
    }
    ~Converter() {
        if (toUnicode_ != reinterpret_cast<iconv_t>(-1)) iconv_close(toUnicode_);
        if (fromUnicode_ != reinterpret_cast<iconv_t>(-1)) iconv_close(fromUnicode_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool usable() const {
        return toUnicode_ != reinterpret_cast<iconv_t>(-1) && fromUnicode_ != reinterpret_cast<iconv_t>(-1);
    }

    std::string ToUtf16(std::string_view ansi) const {
        std::string out;
        out.reserve(2 * ansi.size());
        while (!ansi.empty()) {
            size_t used = 0;
            const int fault = Convert(toUnicode_, ansi, &out, &used);
            ansi.remove_prefix(used);
            if (fault == 0) break;
            // The byte the converter stopped at stands for a character of its own.
            const unsigned char byte = static_cast<unsigned char>(ansi.front());
            AppendUnit(&out, undefined_[byte] ? byte : codePage_ == kJapaneseCodePage ? kJapaneseDefault : '?');
            ansi.remove_prefix(1);
        }
        return out;
    }

    std::string FromUtf16(std::string_view utf16, bool* exact) const {
        std::string out;
        out.reserve(utf16.size() / 2);
        while (!utf16.empty()) {
            size_t used = 0;
            const int fault = Convert(fromUnicode_, utf16, &out, &used);
            utf16.remove_prefix(used);
            if (fault == 0) break;
            const uint32_t unit = UnitAt(utf16, 0);
            size_t skipped = 2;
            if (unit >= 0x80 && unit < 0x100 && undefined_[unit]) {
                out.push_back(static_cast<char>(unit));
            } else {
                out.push_back('?');
                *exact = false;
                if (IsHighSurrogate(unit) && utf16.size() >= 4 && IsLowSurrogate(UnitAt(utf16, 2))) skipped = 4;
            }
            utf16.remove_prefix(skipped);
        }
        return out;
    }

private:
    // Converts what it can of in, appended to *out; *used is what it read.
    // 0 when all of it converted, else the fault (EILSEQ, EINVAL) at in[*used].
    static int Convert(iconv_t converter, std::string_view in, std::string* out, size_t* used) {
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        char* input = const_cast<char*>(in.data());
        size_t inputLeft = in.size();
        int fault = 0;
        while (inputLeft > 0) {
            char buffer[1024];
            char* output = buffer;
            size_t outputLeft = sizeof buffer;
            const size_t result = iconv(converter, &input, &inputLeft, &output, &outputLeft);
            out->append(buffer, static_cast<size_t>(output - buffer));
            if (result != static_cast<size_t>(-1)) continue;
            if (errno == E2BIG) continue;
            fault = errno == EINVAL ? EINVAL : EILSEQ;
            break;
        }
        *used = in.size() - inputLeft;
        return fault;
    }

    UINT codePage_;
    iconv_t toUnicode_;
    iconv_t fromUnicode_;
    std::array<bool, 256> undefined_{};  // a byte that stands for nothing alone
};

// The converters of this thread (iconv's may not be shared), made on first use.
const Converter& ConverterFor(UINT codePage) {
    thread_local std::map<UINT, std::unique_ptr<Converter>> converters;
    if (!IsKnownCodePage(codePage)) codePage = kWesternCodePage;
    std::unique_ptr<Converter>& converter = converters[codePage];
    if (!converter) converter = std::make_unique<Converter>(codePage);
    return *converter;
}

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

bool DecodeUtf8(std::string_view text, size_t* i, uint32_t* codePoint) { return NextCodePoint(text, i, codePoint); }

bool IsKnownCodePage(UINT codePage) {
    switch (codePage) {
        case 874:
        case 932:
        case 936:
        case 949:
        case 950:
        case 1250:
        case 1251:
        case 1252:
        case 1253:
        case 1254:
        case 1256:
        case 1257:
            return true;
        default:
            return false;
    }
}

std::string AnsiToUtf16(UINT codePage, std::string_view ansi) {
    if (IsAscii(ansi)) {
        std::string out;
        out.reserve(2 * ansi.size());
        for (char c : ansi) AppendUnit(&out, static_cast<unsigned char>(c));
        return out;
    }
    const Converter& converter = ConverterFor(codePage);
    if (converter.usable()) return converter.ToUtf16(ansi);
    // A host without the converter: each byte its own character.
    std::string out;
    for (char c : ansi) AppendUnit(&out, static_cast<unsigned char>(c));
    return out;
}

std::string Utf16ToAnsi(UINT codePage, std::string_view utf16, bool* exact) {
    bool ignored = true;
    if (!exact) exact = &ignored;
    *exact = utf16.size() % 2 == 0;
    utf16 = utf16.substr(0, utf16.size() - utf16.size() % 2);
    bool ascii = true;
    for (size_t i = 0; ascii && i < utf16.size(); i += 2) ascii = UnitAt(utf16, i) < 0x80;
    std::string out;
    if (ascii) {
        out.reserve(utf16.size() / 2);
        for (size_t i = 0; i < utf16.size(); i += 2) out.push_back(static_cast<char>(utf16[i]));
        return out;
    }
    const Converter& converter = ConverterFor(codePage);
    if (converter.usable()) return converter.FromUtf16(utf16, exact);
    for (size_t i = 0; i < utf16.size(); i += 2) {
        const uint16_t unit = UnitAt(utf16, i);
        out.push_back(unit < 0x100 ? static_cast<char>(unit) : '?');
        if (unit >= 0x100) *exact = false;
    }
    return out;
}

std::string Utf16ToUtf8(std::string_view utf16) {
    std::string out;
    out.reserve(utf16.size() / 2);
    for (size_t i = 0; i + 1 < utf16.size(); i += 2) {
        const uint32_t unit = UnitAt(utf16, i);
        if (IsHighSurrogate(unit) && i + 3 < utf16.size() && IsLowSurrogate(UnitAt(utf16, i + 2))) {
            AppendUtf8(&out, 0x10000 + ((unit - 0xd800) << 10) + (UnitAt(utf16, i + 2) - 0xdc00));
            i += 2;
            continue;
        }
        AppendUtf8(&out, unit);
    }
    return out;
}

std::string Utf8ToUtf16(std::string_view utf8) {
    std::string out;
    out.reserve(2 * utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        uint32_t codePoint = 0;
        AppendUtf16(&out, NextCodePoint(utf8, &i, &codePoint) ? codePoint : kReplacement);
    }
    return out;
}

bool IsWellFormedUtf8(std::string_view text, bool strict) {
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        uint32_t codePoint = 0;
        if (!NextCodePoint(text, &i, &codePoint)) return false;
        if (strict && (IsHighSurrogate(codePoint) || IsLowSurrogate(codePoint))) return false;
    }
    return true;
}

std::string WellFormedUtf8(std::string_view text) {
    return IsWellFormedUtf8(text) ? std::string(text) : Utf16ToUtf8(Utf8ToUtf16(text));
}

std::string AnsiToUtf8(UINT codePage, std::string_view ansi) {
    return IsAscii(ansi) ? std::string(ansi) : Utf16ToUtf8(AnsiToUtf16(codePage, ansi));
}

bool Utf8ToAnsi(UINT codePage, std::string_view utf8, std::string* ansi) {
    if (IsAscii(utf8)) {
        ansi->assign(utf8);
        return true;
    }
    bool exact = true;
    *ansi = Utf16ToAnsi(codePage, Utf8ToUtf16(utf8), &exact);
    return exact;
}

size_t Utf16Units(std::string_view utf8) {
    size_t units = 0;
    for (size_t i = 0; i < utf8.size();) {
        uint32_t codePoint = 0;
        units += NextCodePoint(utf8, &i, &codePoint) && codePoint >= 0x10000 ? 2 : 1;
    }
    return units;
}

bool IsWellFormedUtf16(std::string_view utf16) {
    if (utf16.size() % 2 != 0) return false;
    for (size_t i = 0; i < utf16.size(); i += 2) {
        const uint32_t unit = UnitAt(utf16, i);
        if (IsLowSurrogate(unit)) return false;
        if (!IsHighSurrogate(unit)) continue;
        if (i + 3 >= utf16.size() || !IsLowSurrogate(UnitAt(utf16, i + 2))) return false;
        i += 2;
    }
    return true;
}

}  // namespace standin
