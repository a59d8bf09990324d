// HKEY_LOCAL_MACHINE as regedit exports it: see registry_export.h.
#include "registry_export.h"

#include "codepage1252.h"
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

constexpr const char* kNewline = "\r\n";

class ExportWriter {
public:
    ExportWriter(const Key& root, ExportFormat format) : root_(root), format_(format) {}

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
    // A value as the format writes it: in version 5 the bytes of text
    // values are UTF-16, but for a REG_SZ written as "text", which is
    // converted with the rest of the file.
    std::string ValueText(const Value& value) const {
        if (format_ == ExportFormat::kRegedit4 || !IsStringType(value.type) || WrittenAsText(value))
            return ValueLine(value);
        // As hex: the UTF-16 bytes of a text may look like printable text
        // with its NUL (a " " is 20,00), which would read back as another value.
        return HexValueLine(Value{value.name, value.type, Cp1252ToUtf16(value.data)});
    }

    // Writes key, whose section is shownPath and whose own path is stored
    // (links resolved), with its subkeys.
    void AppendKey(std::string* out, const Key& key, std::string* shownPath, std::vector<std::string>* stored) {
        writing_.push_back(&key);
        *out += '[';
        *out += *shownPath;
        *out += ']';
        *out += kNewline;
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
        for (const Key& child : key.subkeys) count += KeysIn(child);
        sizes_[&key] = count;
        return count;
    }

    const Key& root_;
    ExportFormat format_;
    std::vector<const Key*> writing_;  // the key being written and those above it
    int copying_ = 0;                  // inside the copy written for a link
    std::map<const Key*, size_t> sizes_;
    size_t copyBudget_ = KeysIn(root_);
};

}  // namespace

std::string WriteExport(const Key& root, ExportFormat format) {
    std::string text = ExportWriter(root, format).Text();
    if (format == ExportFormat::kRegedit4) return text;
    return "\xff\xfe" + Cp1252ToUtf16(text);
}

}  // namespace standin::regedit4
