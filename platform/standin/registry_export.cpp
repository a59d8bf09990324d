// HKEY_LOCAL_MACHINE as regedit exports it: see registry_export.h.
#include "registry_export.h"

#include "code_page.h"
#include "regedit4_format.h"
#include "regedit4_parser.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace standin::regedit4 {

using registry::Key;
using registry::Value;
using registry::FindPath;
using registry::Walk;
using registry::WalkResult;
using registry::kMaxDepth;

namespace {


// Whether the code page holds a name (UTF-8) and takes it back whole.
bool HoldsName(std::string_view name, UINT codePage) {
    std::string ansi;
    return Utf8ToAnsi(codePage, name, &ansi) && AnsiToUtf8(codePage, ansi) == name;
}

// Whether REGEDIT4 text of the code page holds the value and takes it back
// whole: its name, and the text of a string.
bool HoldsValue(const Value& value, UINT codePage) {
    if (!HoldsName(value.name, codePage)) return false;
    if (!IsStringType(value.type)) return true;
    bool converted = true;
    const std::string ansi = Utf16ToAnsi(codePage, value.data, &converted);
    return converted && AnsiToUtf16(codePage, ansi) == value.data;
}

bool HoldsExactly(const Key& key, UINT codePage) {
    if (!HoldsName(key.name, codePage)) return false;
    registry::Read(key);
    for (const Value& value : key.values)
        if (!HoldsValue(value, codePage)) return false;
    for (const Key& child : key.subkeys)
        if (!HoldsExactly(child, codePage)) return false;
    return true;
}

class ExportWriter {
public:
    ExportWriter(const Key& root, ExportFormat format, UINT codePage)
        : root_(root), format_(format), codePage_(codePage) {}

    std::string Text() {
        std::string out = format_ == ExportFormat::kVersion5 ? kVersion5Header : kHeader;
        out += kNewline;
        out += kNewline;
        std::string shownPath = kRootName;
        std::vector<std::string> stored;
        AppendKey(&out, root_, &shownPath, &stored);
        return out;
    }

private:
    // A value as the format writes it, in the text that becomes the file's
    // encoding once written: in version 5 as the tree keeps it, in REGEDIT4
    // with the bytes of a string's hex in the code page.
    std::string ValueText(const Value& value) const {
        return ValueLine(value, TextForm{format_ == ExportFormat::kRegedit4, codePage_});
    }

    // Writes key, whose section is shownPath and whose own path is stored
    // (links resolved), with its subkeys.
    void AppendKey(std::string* out, const Key& key, std::string* shownPath, std::vector<std::string>* stored) {
        writing_.push_back(&key);
        *out += '[';
        *out += *shownPath;
        *out += ']';
        *out += kNewline;
        registry::Read(key);
        for (const Value& value : key.values) *out += ValueText(value);
        *out += kNewline;
        for (const Key* child : SortedSubkeys(key)) {
            // Written as deep as the machine's own file may go.
            if (writing_.size() > kMaxDepth) break;
            std::vector<std::string> childPath = *stored;
            const Key* shown = child;
            const bool copy = child->link;
            if (copy) {
                if (copying_ > 0 || Walk(&root_, &childPath, {child->name}) != WalkResult::kFound) continue;
                shown = FindPath(&root_, childPath);
                // A link to a key being written would be written forever; the
                // copies together write no more keys than the tree holds.
                if (!shown || std::find(writing_.begin(), writing_.end(), shown) != writing_.end()) continue;
                const size_t size = KeysIn(*shown);
                if (size > copyBudget_) continue;
                copyBudget_ -= size;
            } else {
                childPath.push_back(child->name);
            }
            const size_t length = shownPath->size();
            *shownPath += '\\';
            *shownPath += child->name;
            copying_ += copy ? 1 : 0;
            AppendKey(out, *shown, shownPath, &childPath);
            copying_ -= copy ? 1 : 0;
            shownPath->resize(length);
        }
        writing_.pop_back();
    }

    // The keys of key's tree, itself included, links written as keys.
    size_t KeysIn(const Key& key) {
        auto known = sizes_.find(&key);
        if (known != sizes_.end()) return known->second;
        size_t count = 1;
        registry::Read(key, registry::kUnreadSubkeys);
        for (const Key& child : key.subkeys) count += KeysIn(child);
        sizes_[&key] = count;
        return count;
    }

    const Key& root_;
    ExportFormat format_;
    UINT codePage_;
    std::vector<const Key*> writing_;  // the key being written and those above it
    int copying_ = 0;                  // inside the copy written for a link
    std::map<const Key*, size_t> sizes_;
    size_t copyBudget_ = KeysIn(root_);
};

}  // namespace

std::string WriteExport(const Key& root, ExportFormat format, UINT codePage) {
    const std::string text = ExportWriter(root, format, codePage).Text();
    if (format == ExportFormat::kVersion5) return "\xff\xfe" + Utf8ToUtf16(text);
    std::string ansi;
    Utf8ToAnsi(codePage, text, &ansi);
    return ansi;
}

ExportFormat ExactFormat(const Key& root, UINT codePage) {
    return HoldsExactly(root, codePage) ? ExportFormat::kRegedit4 : ExportFormat::kVersion5;
}

}  // namespace standin::regedit4
