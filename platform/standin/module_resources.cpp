#include "module_resources.h"

#include <cstring>

// Provided by the generated source that embeds the compiled .res file.
extern "C" const unsigned char g_moduleResources[];
extern "C" const size_t g_moduleResourcesSize;

namespace standin {
namespace {

// Reads little-endian fields from a byte range, refusing to read past its end.
class Reader {
public:
    Reader(const unsigned char* bytes, size_t size) : bytes_(bytes), size_(size) {}

    bool Word(WORD* value) {
        if (!Has(2)) return false;
        *value = static_cast<WORD>(bytes_[pos_] | bytes_[pos_ + 1] << 8);
        pos_ += 2;
        return true;
    }
    bool Short(short* value) {
        WORD word;
        if (!Word(&word)) return false;
        *value = static_cast<short>(word);
        return true;
    }
    bool Dword(DWORD* value) {
        WORD low, high;
        if (!Word(&low) || !Word(&high)) return false;
        *value = static_cast<DWORD>(low) | static_cast<DWORD>(high) << 16;
        return true;
    }
    // A NUL-terminated UTF-16 text, brought to the ANSI code page: characters
    // beyond Latin-1 become '?', as a conversion without a mapping does.
    bool WideText(std::string* text) {
        text->clear();
        for (;;) {
            WORD ch;
            if (!Word(&ch)) return false;
            if (ch == 0) return true;
            text->push_back(ch < 0x100 ? static_cast<char>(ch) : '?');
        }
    }
    bool NameOrNumber(NameOrOrdinal* value) {
        WORD first;
        if (!Word(&first)) return false;
        value->isOrdinal = false;
        value->ordinal = 0;
        value->text.clear();
        if (first == 0x0000) return true;
        if (first == 0xFFFF) {
            value->isOrdinal = true;
            return Word(&value->ordinal);
        }
        pos_ -= 2;
        return WideText(&value->text);
    }
    bool AlignTo(size_t alignment) {
        size_t aligned = (pos_ + alignment - 1) / alignment * alignment;
        if (aligned > size_) return false;
        pos_ = aligned;
        return true;
    }
    bool Skip(size_t count) {
        if (!Has(count)) return false;
        pos_ += count;
        return true;
    }
    size_t Position() const { return pos_; }

private:
    bool Has(size_t count) const { return count <= size_ - pos_; }

    const unsigned char* bytes_;
    size_t size_;
    size_t pos_ = 0;
};

bool ParseItem(Reader& in, bool extended, DialogItemTemplate* item) {
    if (!in.AlignTo(4)) return false;
    WORD id16 = 0;
    if (extended) {
        DWORD helpId, id32;
        if (!in.Dword(&helpId) || !in.Dword(&item->exStyle) || !in.Dword(&item->style)) return false;
        if (!in.Short(&item->x) || !in.Short(&item->y) || !in.Short(&item->cx) || !in.Short(&item->cy))
            return false;
        if (!in.Dword(&id32)) return false;
        id16 = static_cast<WORD>(id32);
    } else {
        if (!in.Dword(&item->style) || !in.Dword(&item->exStyle)) return false;
        if (!in.Short(&item->x) || !in.Short(&item->y) || !in.Short(&item->cx) || !in.Short(&item->cy))
            return false;
        if (!in.Word(&id16)) return false;
    }
    item->id = static_cast<short>(id16);
    if (!in.NameOrNumber(&item->windowClass) || !in.NameOrNumber(&item->title)) return false;
    if (item->windowClass.isOrdinal) {
        item->windowClass.text = PredefinedClassName(item->windowClass.ordinal);
        item->windowClass.isOrdinal = false;
    }
    WORD extraBytes;
    if (!in.Word(&extraBytes)) return false;
    return in.Skip(extraBytes);
}

}  // namespace

bool FindResourceData(WORD type, WORD name, ResourceData* found) {
    // A .res file is a run of entries: sizes, type, name, fixed fields, data,
    // each header and each data block padded to four bytes.
    size_t pos = 0;
    while (pos + 8 <= g_moduleResourcesSize) {
        Reader header(g_moduleResources + pos, g_moduleResourcesSize - pos);
        DWORD dataSize, headerSize;
        NameOrOrdinal entryType, entryName;
        if (!header.Dword(&dataSize) || !header.Dword(&headerSize)) return false;
        if (!header.NameOrNumber(&entryType) || !header.NameOrNumber(&entryName)) return false;
        if (headerSize > g_moduleResourcesSize - pos || dataSize > g_moduleResourcesSize - pos - headerSize)
            return false;
        if (entryType.isOrdinal && entryType.ordinal == type && entryName.isOrdinal &&
            entryName.ordinal == name) {
            found->bytes = g_moduleResources + pos + headerSize;
            found->size = dataSize;
            return true;
        }
        pos += headerSize + (dataSize + 3) / 4 * 4;
    }
    return false;
}

std::string PredefinedClassName(WORD atom) {
    switch (atom) {
    case 0x80: return "Button";
    case 0x81: return "Edit";
    case 0x82: return "Static";
    case 0x83: return "ListBox";
    case 0x84: return "ScrollBar";
    case 0x85: return "ComboBox";
    default: return "#" + std::to_string(atom);
    }
}

bool ParseDialogTemplate(const unsigned char* bytes, size_t size, DialogTemplate* dialog,
                         std::string* error) {
    Reader in(bytes, size);
    *dialog = DialogTemplate();
    WORD version = 0, signature = 0;
    if (size >= 4) {
        version = static_cast<WORD>(bytes[0] | bytes[1] << 8);
        signature = static_cast<WORD>(bytes[2] | bytes[3] << 8);
    }
    const bool extended = version == 1 && signature == 0xFFFF;
    WORD itemCount = 0;
    bool ok;
    if (extended) {
        DWORD helpId;
        ok = in.Skip(4) && in.Dword(&helpId) && in.Dword(&dialog->exStyle) && in.Dword(&dialog->style);
    } else {
        ok = in.Dword(&dialog->style) && in.Dword(&dialog->exStyle);
    }
    ok = ok && in.Word(&itemCount) && in.Short(&dialog->x) && in.Short(&dialog->y) &&
         in.Short(&dialog->cx) && in.Short(&dialog->cy) && in.NameOrNumber(&dialog->menu) &&
         in.NameOrNumber(&dialog->windowClass) && in.WideText(&dialog->caption);
    if (ok && (dialog->style & DS_SETFONT)) {
        ok = in.Word(&dialog->pointSize);
        if (ok && extended) {
            WORD weight, italicAndCharset;
            ok = in.Word(&weight) && in.Word(&italicAndCharset);
        }
        ok = ok && in.WideText(&dialog->faceName);
    }
    if (!ok) {
        *error = "dialog template header is cut short";
        return false;
    }
    for (WORD i = 0; i < itemCount; ++i) {
        DialogItemTemplate item;
        if (!ParseItem(in, extended, &item)) {
            *error = "dialog item " + std::to_string(i) + " is cut short";
            return false;
        }
        dialog->items.push_back(item);
    }
    return true;
}

}  // namespace standin
