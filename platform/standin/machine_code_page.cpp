// The code page of a machine: see machine_code_page.h.
#include "machine_code_page.h"

#include "code_page.h"

#include <string>
#include <vector>

namespace standin {

UINT CodePageOf(const registry::Key& root, bool* named) {
    if (named) *named = false;
    std::vector<std::string> names, path;
    std::string_view rest = kCodePageKey;
    for (size_t end; (end = rest.find('\\')) != std::string_view::npos; rest.remove_prefix(end + 1))
        names.emplace_back(rest.substr(0, end));
    names.emplace_back(rest);
    if (registry::Walk(&root, &path, names) != registry::WalkResult::kFound) return kWesternCodePage;
    const registry::Value* value = registry::FindValue(registry::FindPath(&root, path), "ACP");
    if (!value || value->type != REG_SZ) return kWesternCodePage;
    std::string text = Utf16ToUtf8(value->data);
    if (!text.empty() && text.back() == '\0') text.pop_back();
    const UINT number = NamedCodePage(text);
    if (number == 0) return kWesternCodePage;
    if (named) *named = true;
    return number;
}

UINT NamedCodePage(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) return 0;
    UINT number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + static_cast<UINT>(c - '0');
    }
    return IsKnownCodePage(number) ? number : 0;
}

}  // namespace standin
